// The short system message.
#include "engine/toast.h"

#include <algorithm>

#include "engine/runtime.h"

namespace tavrik::engine {

// Ages a message by one each step, destroys it at k_frames, and draws it as a pill whose opacity
// follows that age. Showing a new message first destroys any other toast.
void Toast::on_create() {
    depth = -100000;
}

void Toast::on_step() {
    if (++m_age >= k_frames) destroy();
}

void Toast::on_draw(DrawList& dl) {
    const auto& m = rt().metrics();
    // Stays at 1 up to age 120, then falls evenly: at age 135 it is 15 / 30 = 0.5.
    const float fade = std::clamp((k_frames - m_age) / 30.0f, 0.0f, 1.0f);
    const float size = 26.0f * static_cast<float>(m.adjustedScale);
    const float w =
        std::min(rt().services().text->width(m_text, size, false) + 48.0f, m.width - 40.0f);
    const float h = size * 2.0f;
    const auto& v = rt().view(rt().visible_view());
    const float cx = v.x + m.width / 2.0f;
    const float cy = v.y + m.height - 170.0f * static_cast<float>(m.adjustedScale);
    dl.shadow(cx - w / 2, cy - h / 2 + 4, w, h, h / 2, 12, Color{0, 0, 0, 90}.with_alpha(fade));
    dl.rect(cx - w / 2, cy - h / 2, w, h, h / 2, Color{30, 30, 34, 230}.with_alpha(fade));
    dl.text(m_text, cx, cy, size, k_white.with_alpha(fade));
}

Toast* show_toast(Runtime& rt, const std::string& text) {
    rt.destroy_all("toast");
    return rt.create<Toast>(0, 0, text);
}

}  // namespace tavrik::engine
