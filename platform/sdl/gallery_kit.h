// GalleryKit: what the gallery programs share to render screens to PNGs with no display:
// TTF and the game's fonts, a headless canvas for a runtime's view, and one call a picture
// that saves it and says so (its path on stdout, or the program's name and the error on
// stderr).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/runtime.h"
#include "engine/view.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"

namespace tavrik::platform {

class GalleryKit {
public:
    // Opens TTF and the fonts; ok() says whether they opened (a failure is reported).
    explicit GalleryKit(std::string program);
    bool ok() const { return m_fonts.has_value(); }
    Fonts& fonts() { return *m_fonts; }

    // A canvas one view unit a pixel for `view`; false (reported) when it cannot be made.
    bool open_canvas(const engine::ViewMetrics& view);
    // Draws the runtime's visible view into the canvas and saves it at `path`.
    bool shoot(engine::Runtime& rt, const std::string& path);

private:
    std::string m_program;
    TtfSession m_ttf;
    std::optional<Fonts> m_fonts;
    std::unique_ptr<HeadlessCanvas> m_canvas;
};

}  // namespace tavrik::platform
