// Every screen and dialog on every display, judged on what is drawn: each text's glyphs
// measured with the game's own fonts, each touch target's area as the runtime hits it.
//   - nothing runs out of the view, and no text runs off the plate it is written on;
//   - no text lies over another text or over another element's touch target;
//   - on the smallest phone (360 x 640 pixels) text is at least 12 pixels tall and every
//     touch target at least 44 pixels across.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/atlas.h"
#include "core/game_types.h"
#include "engine/text_layout.h"
#include "game/layout.h"
#include "platform/sdl/fonts.h"

namespace tavrik::app {
namespace {

struct Box {
    float l = 0, t = 0, r = 0, b = 0;
    float w() const { return r - l; }
    float h() const { return b - t; }
    bool contains(const Box& o, float slack) const {
        return o.l >= l - slack && o.r <= r + slack && o.t >= t - slack && o.b <= b + slack;
    }
    bool holds(float x, float y) const { return x >= l && x <= r && y >= t && y <= b; }
};

Box join(const Box& a, const Box& b) {
    return {std::min(a.l, b.l), std::min(a.t, b.t), std::max(a.r, b.r), std::max(a.b, b.b)};
}

// Overlap by more than `slack` units in both directions.
bool overlaps(const Box& a, const Box& b, float slack) {
    return a.l < b.r - slack && b.l < a.r - slack && a.t < b.b - slack && b.t < a.b - slack;
}

std::string show(const Box& b) {
    char out[96];
    std::snprintf(out, sizeof out, "[%.0f,%.0f - %.0f,%.0f]", b.l, b.t, b.r, b.b);
    return out;
}

// The fonts, opened once for the whole run.
platform::Fonts& fonts() {
    static platform::TtfSession ttf;
    static std::optional<platform::Fonts> f = [] {
        auto opened = platform::Fonts::open(platform::find_asset_dir());
        return opened.ok() ? std::optional<platform::Fonts>(std::move(opened).value())
                           : std::nullopt;
    }();
    return *f;
}

// The ink box of one drawn line: the advance width across, the glyphs' own extents up and
// down, as the renderer places the line (centred on y at the line's middle).
Box line_ink(const std::string& line, float x, float y, float size, bool bold,
             engine::Align align) {
    TTF_Font* face = fonts().face(static_cast<int>(std::lround(size)), bold);
    int w = 0, h = 0;
    TTF_SizeUTF8(face, line.c_str(), &w, &h);
    const float scale = size / std::max(1.0f, std::round(size));
    const int ascent = TTF_FontAscent(face);
    int top = ascent, bottom = ascent;  // in face pixels from the line's top
    for (std::size_t i = 0; i < line.size();) {
        // One UTF-8 character.
        const unsigned char c0 = static_cast<unsigned char>(line[i]);
        std::uint32_t cp = c0;
        std::size_t n = 1;
        if (c0 >= 0xF0)
            cp = c0 & 0x07, n = 4;
        else if (c0 >= 0xE0)
            cp = c0 & 0x0F, n = 3;
        else if (c0 >= 0xC0)
            cp = c0 & 0x1F, n = 2;
        for (std::size_t k = 1; k < n && i + k < line.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        i += n;
        int minx, maxx, miny, maxy, advance;
        if (cp == ' ' || TTF_GlyphMetrics32(face, cp, &minx, &maxx, &miny, &maxy, &advance) != 0)
            continue;
        top = std::min(top, ascent - maxy);
        bottom = std::max(bottom, ascent - miny);
    }
    const float fw = static_cast<float>(w) * scale, fh = static_cast<float>(h) * scale;
    float l = x;
    if (align == engine::Align::center) l -= fw / 2;
    if (align == engine::Align::right) l -= fw;
    const float line_top = y - fh / 2;
    return Box{l, line_top + static_cast<float>(top) * scale, l + fw,
               line_top + static_cast<float>(bottom) * scale};
}

struct DrawnText {
    std::string text;
    Box ink;
    float size;
    const engine::Element* by;
    std::size_t order;
    std::optional<Box> plate;
};

// The ink of every line of a text command (its black copy included when it has one).
std::vector<Box> text_ink(const engine::TextCmd& c) {
    std::vector<Box> out;
    const auto lines = engine::layout_text(c.text, c.size, c.bold, c.wrap, fonts());
    const float lh = engine::line_height(c.size);
    float top = c.y;
    if (c.valign == engine::VAlign::middle) top -= lh * static_cast<float>(lines.size()) / 2;
    if (c.valign == engine::VAlign::bottom) top -= lh * static_cast<float>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const float y = top + lh * static_cast<float>(i) + lh / 2;
        Box b = line_ink(lines[i], c.x, y, c.size, c.bold, c.align);
        if (c.shadow) b.r += 2, b.b += 2;
        out.push_back(b);
    }
    return out;
}

// Bounds of a shape command that can carry text: panels, plates and pictures.
std::optional<Box> plate_of(const engine::DrawCmd& cmd, const engine::ImageBank& images) {
    if (const auto* r = std::get_if<engine::RectCmd>(&cmd)) {
        if (r->top.a < 120 && r->bottom.a < 120) return std::nullopt;  // a tint, not a plate
        return Box{r->x, r->y, r->x + r->w, r->y + r->h};
    }
    if (const auto* i = std::get_if<engine::ImageCmd>(&cmd)) {
        const engine::Image* img = images.get(i->image);
        if (!img || i->rotation != 0 || i->tint.a < 120) return std::nullopt;
        const float w = static_cast<float>(img->width) * std::fabs(i->scale_x);
        const float h = static_cast<float>(img->height) * std::fabs(i->scale_y);
        return Box{i->x - w / 2, i->y - h / 2, i->x + w / 2, i->y + h / 2};
    }
    return std::nullopt;
}

// The cards of a strip beside the one in the middle show their edge on purpose.
bool peeks(const std::string& name) {
    return name == "challenge_options" || name == "game_type_options" || name == "avatar_option" ||
           name == "tutorial_page" || name == "challenge_friend_button";
}

// Touch targets that stand on one another by design: a peg in its hole.
bool stacked(const std::string& a, const std::string& b) {
    return (a == "peg" && b == "big_hole") || (a == "big_hole" && b == "peg");
}

// 44 pixels on the smallest phone, except for the pegs, which stand closer than that on a
// 360-pixel phone: a row of 4 to 8 holes beside its key pegs, a tray of 6 to 9 colours, each
// as wide as its place (the layout's own spacing) so that neighbours never share a touch.
float min_width(const engine::Element& e, const GameState& gs) {
    const float px44 = 44.0f * engine::k_view_width / 360.0f;
    if (e.name() != "peg" && e.name() != "set_peg") return px44;
    const auto& s = gs.session;
    const game::GameLayout L = game::compute_layout(engine::fit_view(360, 640), s.colorNum,
                                                    core::get_total_color(s.colorNum));
    return std::min(px44, std::min(L.pegSpace, L.bottomPegSpace) - 1);
}

// A command that darkens the whole view: what lies under it is behind a dialog.
bool dims_view(const engine::DrawCmd& cmd, float W, float H) {
    const auto* r = std::get_if<engine::RectCmd>(&cmd);
    return r && r->x <= 0 && r->y <= 0 && r->x + r->w >= W && r->y + r->h >= H && r->top.a >= 100 &&
           r->top.r <= 80 && r->top.g <= 80 && r->top.b <= 80;
}

// Touch targets that lie over others by design: a strip over its cards, a list over its rows,
// a dialog's backdrop that takes every touch.
bool by_design(const std::string& name) {
    return name == "avatar_pager" || name == "tutorial_pager" || name == "type_pager" ||
           name == "game_pager" || name == "stats_list" || name == "game_list" ||
           name == "backdrop" || name == "board" || name == "opponent_board" ||
           name == "dark_layer" || name == "sponsor_card" ||
           // A hole takes no touch of its own: a peg dropped over it finds it.
           name == "big_hole";
}

void check(atlas::Device& d, const std::string& where) {
    SCOPED_TRACE(where);
    const auto& m = d.rt.metrics();
    const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
    // Pixels per view unit on this display.
    const float px = static_cast<float>(d.display.w) / W;
    const bool smallest = d.display.w == 360;
    engine::DrawList dl;
    std::vector<std::pair<const engine::Element*, std::size_t>> ends;
    d.rt.draw(dl, ends);
    const auto& cmds = dl.commands();

    // Everything drawn before the last full-view dim is behind a dialog.
    std::size_t covered_until = 0;
    for (std::size_t i = 0; i < cmds.size(); ++i)
        if (dims_view(cmds[i], W, H)) covered_until = i;
    std::map<const engine::Element*, bool> uncovered;
    std::vector<DrawnText> texts;
    std::size_t begin = 0;
    for (const auto& [e, end] : ends) {
        uncovered[e] = end > covered_until;
        std::vector<Box> plates;
        for (std::size_t i = begin; i < end; ++i) {
            if (auto p = plate_of(cmds[i], d.rt.images())) plates.push_back(*p);
            const auto* t = std::get_if<engine::TextCmd>(&cmds[i]);
            if (!t || t->text.empty() || i < covered_until) continue;
            const std::vector<Box> ink = text_ink(*t);
            if (ink.empty()) continue;
            Box all = ink[0];
            for (const Box& b : ink)
                all = {std::min(all.l, b.l), std::min(all.t, b.t), std::max(all.r, b.r),
                       std::max(all.b, b.b)};
            // Text wholly outside the view is not on screen (a card carried off by its strip,
            // the other board's view).
            if (all.r < 0 || all.l > W || all.b < 0 || all.t > H) continue;
            const std::string what = "'" + t->text + "' by " + e->name() + " " + show(all);
            if (std::getenv("LAYOUT_DEBUG")) std::fprintf(stderr, "%s\n", what.c_str());
            if (!peeks(e->name())) {
                EXPECT_TRUE((Box{0, 0, W, H}.contains(all, 0.5f)))
                    << what << " runs out of the view";
            }
            // Its plate: the panels and pictures of its element, drawn before it, that hold
            // the text's anchor, with every piece that touches them (a plate drawn in pieces,
            // a badge over a panel's edge).
            std::optional<Box> plate;
            for (const Box& p : plates)
                if (p.holds(t->x, t->y) && p.w() < W * 0.98f) plate = plate ? join(*plate, p) : p;
            for (bool grew = plate.has_value(); grew;) {
                grew = false;
                for (const Box& p : plates)
                    if (p.w() < W * 0.98f && overlaps(*plate, p, -2.0f) && !plate->contains(p, 0)) {
                        plate = join(*plate, p);
                        grew = true;
                    }
            }
            if (plate) {
                EXPECT_TRUE(plate->contains(all, 1.5f))
                    << what << " runs off its plate " << show(*plate);
            }
            if (smallest) {
                EXPECT_GE(t->size * px, 12.0f - 0.01f) << what << " is under 12 pixels tall";
            }
            for (const Box& b : ink) texts.push_back({t->text, b, t->size, e, i, plate});
        }
        begin = end;
    }
    // A text wholly under an opaque plate drawn after it (a card over the board's empty rows)
    // is not seen, so it overlaps nothing.
    std::vector<std::pair<std::size_t, Box>> later_plates;
    for (std::size_t i = 0; i < cmds.size(); ++i)
        if (auto p = plate_of(cmds[i], d.rt.images())) later_plates.push_back({i, *p});
    std::erase_if(texts, [&](const DrawnText& t) {
        for (const auto& [i, p] : later_plates)
            if (i > t.order && p.contains(t.ink, 0)) return true;
        return false;
    });

    // Text over text: a black, embossed or extruded copy of the same text a few units off is
    // one text.
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const DrawnText &a = texts[i], &b = texts[j];
            if (a.order == b.order) continue;
            if (a.text == b.text && a.by == b.by && std::fabs(a.ink.l - b.ink.l) <= 12 &&
                std::fabs(a.ink.t - b.ink.t) <= 12)
                continue;
            EXPECT_FALSE(overlaps(a.ink, b.ink, 1.0f))
                << "'" << a.text << "' by " << a.by->name() << " " << show(a.ink) << " lies over '"
                << b.text << "' by " << b.by->name() << " " << show(b.ink);
        }

    // Touch targets: inside the view, apart, and large enough on the smallest phone.
    struct Target {
        const engine::Element* e;
        Box box;
    };
    std::vector<Target> targets;
    const auto& v = d.rt.view(d.rt.visible_view());
    for (engine::Element* e : d.rt.live_elements()) {
        const float w = e->hit_width(), h = e->hit_height();
        if (w <= 0 || !e->visible || !uncovered[e] || by_design(e->name())) continue;
        const float x = e->x - v.x, y = e->y - v.y;
        const Box whole{x - w / 2, y - h / 2, x + w / 2, y + h / 2};
        if (whole.r < 0 || whole.l > W || whole.b < 0 || whole.t > H) continue;
        // What a finger can reach is the part on the screen (the bank button stands half
        // off its left edge).
        const Box box{std::max(whole.l, 0.0f), std::max(whole.t, 0.0f), std::min(whole.r, W),
                      std::min(whole.b, H)};
        targets.push_back({e, box});
        const std::string what = e->name() + " " + show(box);
        if (smallest && !peeks(e->name())) {
            EXPECT_GE(box.w() * px, min_width(*e, d.state) * px - 0.01f)
                << what << " is under 44 pixels wide";
            EXPECT_GE(box.h() * px, 44.0f - 0.01f) << what << " is under 44 pixels tall";
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t j = i + 1; j < targets.size(); ++j)
            if (!stacked(targets[i].e->name(), targets[j].e->name())) {
                EXPECT_FALSE(overlaps(targets[i].box, targets[j].box, 0.5f))
                    << targets[i].e->name() << " " << show(targets[i].box) << " overlaps "
                    << targets[j].e->name() << " " << show(targets[j].box);
            }
    for (const DrawnText& t : texts) {
        if (!uncovered[t.by]) continue;
        // A small plate (a label's, a counter's) is no place for another element's button;
        // a panel a dialog's buttons stand on is, and so is a card that carries its button.
        if (t.plate && t.plate->w() < W / 2 && !peeks(t.by->name()))
            for (const Target& g : targets)
                if (g.e != t.by && overlaps(*t.plate, g.box, 1.0f))
                    ADD_FAILURE() << "the plate of '" << t.text << "' by " << t.by->name() << " "
                                  << show(*t.plate) << " lies under the touch target "
                                  << g.e->name() << " " << show(g.box);
        for (const Target& g : targets)
            if (g.e != t.by && overlaps(t.ink, g.box, 1.0f))
                ADD_FAILURE() << "'" << t.text << "' by " << t.by->name() << " " << show(t.ink)
                              << " lies over the touch target " << g.e->name() << " "
                              << show(g.box);
    }
}

class Layout : public ::testing::TestWithParam<atlas::Display> {};

TEST_P(Layout, EveryScreenAndDialogFitsAndReads) {
    for (const atlas::Scene& scene : atlas::scenes()) {
        atlas::Device d(GetParam(), fonts());
        scene.open(d);
        check(d, GetParam().name() + " " + scene.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, Layout, ::testing::ValuesIn(atlas::displays()),
                         [](const auto& info) { return "d" + info.param.name(); });

}  // namespace
}  // namespace tavrik::app
