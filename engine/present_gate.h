// PresentGate: shows a frame only when it would look different from the one on screen.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/draw_list.h"
#include "engine/image_bank.h"

namespace tavrik::engine {

// Where finished frames go: a window, or a fake in tests.
class Display {
public:
    virtual ~Display() = default;
    virtual void present(const DrawList& list, const ImageBank& images) = 0;
};

// A still screen builds the same draw list frame after frame; drawing and presenting it again
// would only burn the CPU (the software renderer redraws every pixel). The gate remembers the
// list last presented and the versions of the images it showed, and passes a frame on only
// when either differs, or when a present was forced because the window's pixels were lost or
// resized. The first frame is always presented.
class PresentGate {
public:
    // The next offer presents whatever it is given (an exposed, resized or moved window).
    void force() { m_forced = true; }

    // Presents `list` on `display` unless it shows exactly what was presented last; returns
    // whether it presented.
    bool offer(const DrawList& list, const ImageBank& images, Display& display);

    std::uint64_t presented() const { return m_presented; }

private:
    std::vector<std::pair<int, std::uint32_t>> image_versions(const DrawList& list,
                                                              const ImageBank& images) const;

    DrawList m_last;
    std::vector<std::pair<int, std::uint32_t>> m_last_images;
    bool m_forced = true;
    std::uint64_t m_presented = 0;
};

}  // namespace tavrik::engine
