// WebDisplay: draws the draw lists on the page's WebGL canvas, the same triangles, images
// and text runs as the desktop renderer, at the device pixel ratio.
#pragma once

#include <vector>

#include "engine/draw_list.h"
#include "engine/image_bank.h"
#include "engine/present_gate.h"
#include "engine/view.h"
#include "platform/common/shapes.h"

namespace tavrik::platform {

class WebDisplay final : public engine::Display {
public:
    explicit WebDisplay(const engine::ViewMetrics& view) : m_view(view) {}

    // Clears to the bar colour and draws the list into the letterboxed view of the canvas.
    void present(const engine::DrawList& list, const engine::ImageBank& images) override;

    // Where the view sits on the canvas now (device pixels).
    engine::Letterbox letterbox() const;

private:
    void flush();
    void image(const engine::ImageCmd& c, const engine::ImageBank& images);
    void text(const engine::TextCmd& c);

    engine::ViewMetrics m_view;
    ShapeBatch m_shapes;
};

}  // namespace tavrik::platform
