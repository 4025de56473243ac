// The present gate: compares a frame with the last presented one, images included.
#include "engine/present_gate.h"

#include <variant>

namespace tavrik::engine {

std::vector<std::pair<int, std::uint32_t>> PresentGate::image_versions(
    const DrawList& list, const ImageBank& images) const {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const DrawCmd& cmd : list.commands())
        if (const auto* img = std::get_if<ImageCmd>(&cmd))
            out.emplace_back(img->image, images.version(img->image));
    return out;
}

bool PresentGate::offer(const DrawList& list, const ImageBank& images, Display& display) {
    // Same commands can still look different when an image they name got new pixels.
    auto versions = image_versions(list, images);
    if (!m_forced && list == m_last && versions == m_last_images) return false;
    display.present(list, images);
    m_forced = false;
    m_last = list;
    m_last_images = std::move(versions);
    ++m_presented;
    return true;
}

}  // namespace tavrik::engine
