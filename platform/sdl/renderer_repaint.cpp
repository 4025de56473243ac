// Painting only what changed: the part of a frame that differs from the one the target still
// holds is found from the two draw lists and painted again, every other pixel is left as it is.
//
// Why the pixels come out the same as a whole frame's: a command is the same in both frames
// when it is equal and shows the same version of its image. The commands before the first
// difference and after the last one are the same in both, in the same order, so a pixel that
// none of the other (changed) commands of either frame can touch is drawn by the same commands
// in both frames and already holds its value. The damage is the box round every pixel the
// changed commands may touch; inside it the frame is drawn again from the bars' colour, with
// the damage as the clip, by every command that reaches into it. Clipping changes nothing
// that a command paints inside the clip for shapes (their triangles are filled pixel by
// pixel), for text and for images copied at their size or from their kept stretched pixels,
// but SDL stretches any other scaled image cut by the clip from only the part it shows, which
// samples it differently, so the damage grows until no such image that reaches into it is cut
// by it.
#include <SDL.h>

#include <algorithm>

#include "platform/sdl/renderer.h"

namespace tavrik::platform {

namespace {

constexpr engine::Color k_bar_colour{12, 10, 8, 255};

bool meets(const PixelBox& a, const PixelBox& b) {
    return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool holds(const PixelBox& outer, const PixelBox& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

PixelBox unite(const PixelBox& a, const PixelBox& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return PixelBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                    std::max(a.y1, b.y1)};
}

PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    return PixelBox{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                    std::min(a.y1, b.y1)};
}

// The box less the part `cover` hides, where what is left is still a box: cover spans it
// across and reaches over one of its edges.
PixelBox trimmed(PixelBox box, const PixelBox& cover) {
    if (cover.x0 <= box.x0 && cover.x1 >= box.x1) {
        if (cover.y0 <= box.y0 && cover.y1 > box.y0)
            box.y0 = std::min(cover.y1, box.y1);
        else if (cover.y1 >= box.y1 && cover.y0 < box.y1)
            box.y1 = std::max(cover.y0, box.y0);
    } else if (cover.y0 <= box.y0 && cover.y1 >= box.y1) {
        if (cover.x0 <= box.x0 && cover.x1 > box.x0)
            box.x0 = std::min(cover.x1, box.x1);
        else if (cover.x1 >= box.x1 && cover.x0 < box.x1)
            box.x1 = std::max(cover.x0, box.x0);
    }
    return box;
}

bool same_box(const engine::Letterbox& a, const engine::Letterbox& b) {
    return a.scale == b.scale && a.offset_x == b.offset_x && a.offset_y == b.offset_y;
}

bool same_rect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

std::vector<std::uint32_t> Renderer::versions_of(const engine::DrawList& list,
                                                 const engine::ImageBank& images) const {
    std::vector<std::uint32_t> versions;
    if (!m_keeps_pixels) return versions;
    versions.reserve(list.size());
    for (const engine::DrawCmd& cmd : list.commands()) {
        const auto* image = std::get_if<engine::ImageCmd>(&cmd);
        versions.push_back(image ? images.version(image->image) : 0);
    }
    return versions;
}

void Renderer::remember(const engine::DrawList& list, std::vector<std::uint32_t> versions,
                        std::vector<Footprint> footprints) {
    m_frame = list;
    m_frame_versions = std::move(versions);
    m_frame_footprints = std::move(footprints);
    m_frame_box = m_box;
    m_frame_clip = m_clip;
    m_have_frame = true;
}

bool Renderer::opaque_cover(const engine::ImageCmd& c, const engine::ImageBank& images,
                            SDL_Rect& at) {
    if (c.tint.a != 255 || c.scale_x <= 0 || c.scale_y <= 0 || c.rotation != 0) return false;
    const engine::Image* img = images.get(c.image);
    if (!img || img->width <= 0 || img->height <= 0) return false;
    const std::uint32_t version = images.version(c.image);
    auto known = m_opaque.find(c.image);
    if (known == m_opaque.end() || known->second.first != version) {
        bool opaque = true;
        for (std::size_t i = 3; opaque && i < img->rgba.size(); i += 4)
            opaque = img->rgba[i] == 255;
        known = m_opaque.insert_or_assign(c.image, std::make_pair(version, opaque)).first;
    }
    if (!known->second.second) return false;
    // Every pixel of the rectangle SDL draws it on is blended from opaque pixels (a linear
    // stretch of opaque pixels is opaque), so none of what lay below shows.
    const float w = img->width * c.scale_x * static_cast<float>(m_box.scale);
    const float h = img->height * c.scale_y * static_cast<float>(m_box.scale);
    at = SDL_Rect{static_cast<int>(px(c.x) - w / 2), static_cast<int>(py(c.y) - h / 2),
                  static_cast<int>(w), static_cast<int>(h)};
    return at.w > 0 && at.h > 0;
}

bool Renderer::draw_changes(const engine::DrawList& list, const engine::ImageBank& images,
                            const std::vector<std::uint32_t>& versions) {
    if (!m_keeps_pixels || !m_have_frame || !same_box(m_box, m_frame_box) ||
        !same_rect(m_clip, m_frame_clip))
        return false;
    const std::vector<engine::DrawCmd>& was = m_frame.commands();
    const std::vector<engine::DrawCmd>& now = list.commands();
    const auto same = [&](std::size_t i, std::size_t j) {
        return m_frame_versions[i] == versions[j] && was[i] == now[j];
    };
    std::size_t head = 0;
    while (head < was.size() && head < now.size() && same(head, head)) ++head;
    std::size_t tail = 0;
    while (tail < was.size() - head && tail < now.size() - head &&
           same(was.size() - 1 - tail, now.size() - 1 - tail))
        ++tail;

    // The commands both frames share keep their footprints; the damage covers every pixel
    // the others, of either frame, may touch.
    std::vector<Footprint> footprints(now.size());
    for (std::size_t j = 0; j < head; ++j) footprints[j] = m_frame_footprints[j];
    for (std::size_t k = 0; k < tail; ++k)
        footprints[now.size() - 1 - k] = m_frame_footprints[was.size() - 1 - k];
    Footprint damage;
    for (std::size_t i = head; i < was.size() - tail; ++i)
        damage = unite(damage, m_frame_footprints[i]);
    for (std::size_t j = head; j < now.size() - tail; ++j) {
        footprints[j] = footprint(now[j], images);
        damage = unite(damage, footprints[j]);
    }
    const Footprint view{m_clip.x, m_clip.y, m_clip.x + m_clip.w, m_clip.y + m_clip.h};
    damage = uncovered(intersect(damage, view), list, now.size() - tail, images);
    if (!damage.empty()) {
        damage = widened(damage, list, footprints, images);
        draw_damage(list, images, footprints, damage);
    }
    m_painted = damage.empty()
                    ? 0
                    : static_cast<long long>(damage.x1 - damage.x0) * (damage.y1 - damage.y0);
    remember(list, versions, std::move(footprints));
    return true;
}

Renderer::Footprint Renderer::uncovered(Footprint damage, const engine::DrawList& list,
                                        std::size_t from, const engine::ImageBank& images) {
    // An opaque image drawn after every changed command, the same in both frames, leaves the
    // same pixels wherever it lies whatever was drawn below it; the damage ends at its edge.
    const std::vector<engine::DrawCmd>& now = list.commands();
    for (std::size_t j = from; j < now.size() && !damage.empty(); ++j) {
        const auto* image = std::get_if<engine::ImageCmd>(&now[j]);
        SDL_Rect at{};
        if (image && opaque_cover(*image, images, at))
            damage = trimmed(damage, Footprint{at.x, at.y, at.x + at.w, at.y + at.h});
    }
    return damage;
}

Renderer::Footprint Renderer::widened(Footprint damage, const engine::DrawList& list,
                                      const std::vector<Footprint>& footprints,
                                      const engine::ImageBank& images) {
    // No image that a clip would draw differently may be cut by the damage (see the top of
    // the file); the part of one outside the view is cut by the view in both frames alike.
    const Footprint view{m_clip.x, m_clip.y, m_clip.x + m_clip.w, m_clip.y + m_clip.h};
    const std::vector<engine::DrawCmd>& now = list.commands();
    for (bool grown = true; grown;) {
        grown = false;
        for (std::size_t j = 0; j < now.size(); ++j) {
            const auto* image = std::get_if<engine::ImageCmd>(&now[j]);
            if (!image || cut_alike(*image, images)) continue;
            const Footprint f = intersect(footprints[j], view);
            if (!meets(f, damage) || holds(damage, f)) continue;
            damage = unite(damage, f);
            grown = true;
        }
    }
    return damage;
}

void Renderer::draw_damage(const engine::DrawList& list, const engine::ImageBank& images,
                           const std::vector<Footprint>& footprints, const Footprint& damage) {
    const SDL_Rect area{damage.x0, damage.y0, damage.x1 - damage.x0, damage.y1 - damage.y0};
    SDL_RenderSetClipRect(m_sdl, &area);
    // What clearing the whole target leaves there.
    SDL_SetRenderDrawBlendMode(m_sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(m_sdl, k_bar_colour.r, k_bar_colour.g, k_bar_colour.b, 255);
    SDL_RenderFillRect(m_sdl, &area);
    SDL_SetRenderDrawBlendMode(m_sdl, SDL_BLENDMODE_BLEND);
    const std::vector<engine::DrawCmd>& cmds = list.commands();
    const auto reaches = [&](std::size_t j) { return meets(footprints[j], damage); };
    // The shapes between two images or texts go to SDL as one batch of triangles, as a whole
    // frame sends them, so each batch is sent whole when any of its shapes reaches the damage.
    for (std::size_t j = 0; j < cmds.size();) {
        if (const auto* c = std::get_if<engine::ImageCmd>(&cmds[j])) {
            if (reaches(j)) image(*c, images);
            ++j;
            continue;
        }
        if (const auto* t = std::get_if<engine::TextCmd>(&cmds[j])) {
            if (reaches(j)) text(*t);
            ++j;
            continue;
        }
        std::size_t end = j;
        bool any = false;
        while (end < cmds.size() && !std::holds_alternative<engine::ImageCmd>(cmds[end]) &&
               !std::holds_alternative<engine::TextCmd>(cmds[end])) {
            any = any || reaches(end);
            ++end;
        }
        if (any) {
            for (std::size_t k = j; k < end; ++k) m_shapes.add(cmds[k]);
            flush();
        }
        j = end;
    }
    SDL_RenderSetClipRect(m_sdl, nullptr);
}

}  // namespace tavrik::platform
