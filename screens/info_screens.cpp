// The info, credits, settings and how-to-play screens.
#include "screens/info_screens.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "art/peg_art.h"
#include "engine/easing.h"
#include "engine/text_layout.h"
#include "screens/frame.h"
#include "screens/menu_screen.h"
#include "screens/navigation.h"
#include "screens/sign_in.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/pager.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// The screens' titles stand just below the header bar.
constexpr float k_title_y = 225;

// A screen's title, drawn every frame.
class ScreenTitle final : public engine::Element {
public:
    // In front of the header bar, whose lower edge it overlaps.
    explicit ScreenTitle(std::string text) : Element("screen_title"), m_text(std::move(text)) {
        depth = -45;
    }
    void on_draw(engine::DrawList& dl) override {
        draw_screen_title(dl, m_text, x, y, static_cast<float>(rt().metrics().adjustedScale));
    }

private:
    std::string m_text;
};

// Lines of text at fixed places (the version line, the credits).
class TextLine final : public engine::Element {
public:
    // Takes the text by value and owns it, so a caller may pass a literal or a temporary. Size and
    // wrap are used as given: the callers multiply the size by the screen scale beforehand.
    TextLine(std::string text, float size, float wrap, Color colour)
        : Element("text_line"),
          m_text(std::move(text)),
          m_size(size),
          m_wrap(wrap),
          m_colour(colour) {
        depth = -20;
    }
    void on_draw(engine::DrawList& dl) override {
        engine::TextCmd t;
        t.text = m_text;
        t.x = x;
        t.y = y;
        t.size = m_size;
        t.color = m_colour;
        t.shadow = true;
        t.wrap = m_wrap;
        dl.add(std::move(t));
    }

private:
    std::string m_text;
    float m_size, m_wrap;
    Color m_colour;
};

// Shared by the four screens here. The title's place and the header come from here, and
// back_pop_in goes to add_back unchanged: 10 for info and settings, -1 for credits and
// how-to-play.
void frame_with_title(engine::Runtime& rt, const std::string& title, int back_pop_in) {
    const float s = screen_scale(rt);
    rt.create<Backdrop>(0, 0);
    add_header(rt, false);
    add_back(rt, back_pop_in);
    rt.create<ScreenTitle>(static_cast<float>(rt.metrics().centerX), k_title_y * s, title);
}

// ---- info

void create_info(engine::Runtime& rt) {
    GameState& gs = rt.state<GameState>();
    // Of the four builders in this file only this one sets prevRoom; the others leave the value
    // they find.
    gs.screens.prevRoom = PrevRoom::info;
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float cx = static_cast<float>(m.centerX), cy = static_cast<float>(m.centerY);
    frame_with_title(rt, "Info", 10);
    // Offsets from the screen's centre before scaling, 150 apart. The loop passes i + 2, so the
    // buttons get indexes 2 to 5, the numbering that InfoButton's label() and act() switch on; 5
    // falls to their default case.
    const std::array<float, 4> ys = {-250, -100, 50, 200};
    for (int i = 0; i < 4; ++i)
        rt.create<InfoButton>(cx, cy + ys[static_cast<std::size_t>(i)] * s, i + 2, 0.8f * s);
    rt.create<TextLine>(cx, static_cast<float>(m.height) - 150 * s, "ver: " + gs.screens.version,
                        28 * s, 0.f, engine::k_white);
}

// ---- credits

void create_credit(engine::Runtime& rt) {
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float cx = static_cast<float>(m.centerX);
    // The 160 left free is in pixels and not scaled: a screen 1080 wide wraps at 920 whatever its
    // scale.
    const float wrap = static_cast<float>(m.width) - 160;
    frame_with_title(rt, "Credits", -1);
    // Both heights are measured from the top of the screen before scaling. The address stands 40
    // to 60 units under its line, so a credit long enough to wrap needs a larger address_y, and
    // the entries after it must move down too.
    struct Credit {
        const char* line;
        const char* address;
        float y, address_y;
    };
    const std::array<Credit, 4> credits = {{
        {"Sound effects: synthesised on SDL2", "https://www.libsdl.org", 350, 410},
        {"Peg artwork: the Tavrik team", "https://tavrik.example/art", 490, 540},
        {"People artwork: the Tavrik team", "https://tavrik.example/art", 610, 650},
        {"Icons in code; font DejaVu Sans", "https://dejavu-fonts.github.io", 730, 770},
    }};
    // TextLine copies each string, so nothing refers to the local array once the builder returns.
    for (const Credit& c : credits) {
        rt.create<TextLine>(cx, c.y * s, c.line, 26 * s, wrap, engine::k_white);
        rt.create<TextLine>(cx, c.address_y * s, c.address, 24 * s, wrap,
                            Color{255, 214, 110, 255});
    }
}

// ---- settings

void create_settings(engine::Runtime& rt) {
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float cx = static_cast<float>(m.centerX), cy = static_cast<float>(m.centerY);
    frame_with_title(rt, "Settings", 10);
    // The third argument is the row's index: 0 switches the sound, 1 the colour marks. Centres 120
    // apart leave 30 units between rows 90 high.
    rt.create<SettingsIcon>(cx, cy - 200 * s, 0, s);
    rt.create<SettingsIcon>(cx, cy - 80 * s, 1, s);
    add_sign_in(rt, cx, static_cast<float>(m.height) - 200);
}

// ---- how to play

// `tutorial_page`: one page of the how-to-play pager.
class TutorialPage final : public ui::PagerCard {
public:
    TutorialPage(ui::Pager& pager, int index)
        : PagerCard("tutorial_page", pager, index, 1, 1, false) {
        depth = -20;
    }
    void on_draw(engine::DrawList& dl) override;
};

// Draws the worked example centred on x, y, with k scaling every size and offset. It reads gs.art,
// so create_tutorial must have filled that first.
void draw_example(engine::DrawList& dl, const GameState& gs, float x, float y, float k) {
    // Code: red, yellow, green, blue. Guesses: red, green, yellow, orange (1 black, 2
    // white); red, yellow, blue, green (2 black, 2 white).
    const std::array<std::array<int, 4>, 3> rows = {{{0, 1, 2, 3}, {0, 2, 1, 4}, {0, 1, 3, 2}}};
    // Black and white counts for each row. They are typed in, not worked out from the rows, so a
    // changed guess needs its counts changed here and its wording in tutorial_text. The code row's
    // -1 pair only fills the place, as that row is left before its keys are read.
    const std::array<std::array<int, 2>, 3> keys = {{{-1, -1}, {1, 2}, {2, 2}}};
    const float w = 520 * k, h = 330 * k;
    dl.rect(x - w / 2, y - h / 2, w, h, 24 * k, Color{20, 60, 42, 255});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Row centres lie 60, 165 and 270 units below the panel's top, which leaves 60 under the
        // last one in a panel 330 high.
        const float ry = y - h / 2 + 60 * k + static_cast<float>(r) * 105 * k;
        if (r == 0) dl.outlined_text("Code", x - w / 2 + 60 * k, ry, 26 * k);
        for (std::size_t c = 0; c < 4; ++c)
            dl.image(gs.art.peg_image(rows[r][c], gs.settings.colorBlind == 1),
                     x - 110 * k + static_cast<float>(c) * 80 * k, ry, 0.62f * k);
        if (r == 0) continue;
        // One counter runs through both loops, so the whites go on where the blacks stopped in a
        // grid two wide. Guess 1 puts its black in the top left cell, then its whites top right
        // and bottom left. Four keys fill the grid.
        int drawn = 0;
        for (int b = 0; b < keys[r][0]; ++b, ++drawn)
            dl.image(gs.art.key_black, x + 210 * k + static_cast<float>(drawn % 2) * 34 * k,
                     ry - 17 * k + static_cast<float>(drawn / 2) * 34 * k, 0.42f * k);
        for (int b = 0; b < keys[r][1]; ++b, ++drawn)
            dl.image(gs.art.key_white, x + 210 * k + static_cast<float>(drawn % 2) * 34 * k,
                     ry - 17 * k + static_cast<float>(drawn / 2) * 34 * k, 0.42f * k);
    }
}

void TutorialPage::on_draw(engine::DrawList& dl) {
    engine::Runtime& r = rt();
    const auto& m = r.metrics();
    const float s = static_cast<float>(m.adjustedScale);
    const float W = static_cast<float>(m.width);
    // Half of the scaled wrap width, so the text column stays centred on the page's x and slides
    // with it. With W 1000 and scale 1 the column is 900 wide and starts 450 left of x.
    const float left = x - 0.45f * W * s;
    const float wrap = 0.9f * W;
    // Checked before the text is laid out, because layout runs anew on each draw. While two pages
    // slide past each other both are within W of the centre and both are drawn.
    if (std::abs(x - static_cast<float>(m.centerX)) >= W) return;  // off the screen
    const TutorialPageText& page = tutorial_text(index());
    auto section = [&](const TutorialSection& sec, float top) {
        dl.text(sec.heading, left, top, 40 * s, Color{255, 214, 110, 255}, engine::Align::left);
        // Laid out at the size used for drawing below, 28 * s; if the two differed, lines would no
        // longer break at the column's width.
        const auto lines =
            engine::layout_text(sec.paragraph, 28 * s, false, wrap * s, *r.services().text);
        float ly = top + 45 * s;
        for (const std::string& line : lines) {
            dl.outlined_text(line, left, ly, 28 * s, engine::Align::left);
            ly += 45 * s;
        }
    };
    // The same 300 * s from which create_tutorial derives the top of the pager's band, so move
    // both together.
    const float top = 300 * s;
    section(page.first, top);
    // The second section's place comes from a stored line count, not from the first paragraph's
    // measured height. A count of 5 puts the heading 225 units below the first, leaving room for
    // four lines, at 45, 90, 135 and 180. A page with an empty second heading gets the example
    // panel instead.
    if (!page.second.heading.empty())
        section(page.second, top + static_cast<float>(page.second_after_lines) * 45 * s);
    else
        draw_example(dl, r.state<GameState>(), x, static_cast<float>(m.centerY) + 90 * s,
                     0.7f * s * 1.25f);
}

// `pager_indicator`: one dot per page riding on the footer; the active page's is lit.
class PagerIndicator final : public engine::Element {
public:
    // Keeps references to the pager and the footer, so both must outlive the dot.
    PagerIndicator(const ui::Pager& pager, const Bar& footer, int page)
        : Element("pager_indicator"), m_pager(pager), m_footer(footer), m_page(page) {
        depth = -60;
    }
    // Follows the footer each step, so the dots rise with it instead of waiting at its resting
    // place.
    void on_step() override { y = m_footer.y + 50; }
    void on_draw(engine::DrawList& dl) override {
        const float k = 0.4f * static_cast<float>(rt().metrics().adjustedScale);
        const bool lit = m_pager.strip().active_page() == m_page;
        // The dark disc is slightly larger and drawn first, so it shows as a rim around the
        // coloured one.
        dl.circle(x, y, 26 * k, Color{0, 0, 0, 120});
        dl.circle(x, y, 22 * k, lit ? Color{255, 214, 110, 255} : Color{120, 90, 60, 255});
    }

private:
    const ui::Pager& m_pager;
    const Bar& m_footer;
    int m_page;
};

// The how-to-play footer rises from below the screen to its rest (overshoot, 20 frames).
class RisingFooter final : public engine::Element {
public:
    explicit RisingFooter(Bar& bar) : Element("footer_rise"), m_bar(bar) {}
    // Takes the resting place from the bar, then moves the bar to 350 below the screen's bottom
    // edge, where the rise starts.
    void on_create() override {
        const auto& m = rt().metrics();
        m_from = static_cast<float>(m.height) + 350;
        m_rest = m_bar.rest_y();
        m_bar.y = m_from;
    }
    void on_step() override {
        if (m_t >= 1) return;
        // The cap makes progress end on exactly 1, after which on_step returns early and no longer
        // touches the bar. The curve may exceed 1 on the way, which carries the bar past its rest
        // before it settles.
        m_t = std::min(1.0, m_t + engine::k_step_slide);
        m_bar.y = m_from + static_cast<float>(engine::overshoot(m_t)) * (m_rest - m_from);
    }

private:
    Bar& m_bar;
    double m_t = 0;
    float m_from = 0, m_rest = 0;
};

// Order matters here: the peg art comes before the pages that draw it, and the footer and pager
// before the elements that hold references to them.
void create_tutorial(engine::Runtime& rt) {
    GameState& gs = rt.state<GameState>();
    gs.art = art::make_peg_art(rt.images());
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float H = static_cast<float>(m.height), cx = static_cast<float>(m.centerX);
    frame_with_title(rt, "How to Play", -1);
    Bar* footer = add_footer(rt, false);
    rt.create<RisingFooter>(0, 0, *footer);
    // The pager's band starts 40 units above the text and ends 230 above the bottom. At scale 1
    // and height 1920 it runs from 260 to 1690, so the pager gets centre 975 and height 1430.
    const float band_top = 300 * s - 40 * s, band_bottom = H - 230 * s;
    auto* pager = rt.create<ui::Pager>(0, 0, ui::tutorial_pager_kind(3),
                                       (band_top + band_bottom) / 2, band_bottom - band_top);
    // The page count 3 also stands in the pager's kind, the dots' loop, and the array and clamp of
    // tutorial_text; change them together.
    for (int i = 0; i < 3; ++i) rt.create<TutorialPage>(0, 0, *pager, i);
    for (int i = 0; i < 3; ++i)
        rt.create<PagerIndicator>(cx + static_cast<float>(i - 1) * 30, footer->y, *pager, *footer,
                                  i);
}

}  // namespace

// ---- the info screen's buttons

InfoButton::InfoButton(int i, float base)
    : ScreenButton("info_button", Options{base, 0}), index(i) {
    // The same 420 by 110 that on_draw passes to draw_button, so the touch area matches the art.
    set_hit_rect(420, 110);
    depth = -30;
}

// The cases must stay in step with those in act(), or a button would open something other than its
// label says.
std::string InfoButton::label() const {
    switch (index) {
        case 2:
            return "How to Play";
        case 3:
            return "Credits";
        case 4:
            return "Privacy Policy";
        default:
            return "More Apps";
    }
}

void InfoButton::on_draw(engine::DrawList& dl) {
    ui::draw_button(dl, x, y, 420, 110, scale, ui::ButtonStyle::blue, label(), held());
}

void InfoButton::act() {
    // May be null, in which case the two link buttons do nothing; the screen changes do not need
    // it.
    engine::System* system = rt().services().system;
    switch (index) {
        case 2:
            rt().goto_screen(k_tutorial);
            break;
        case 3:
            rt().goto_screen(k_credit);
            break;
        case 4:
            if (system) system->open_url(k_privacy_url);
            break;
        default:
            if (system) system->open_url(k_more_apps_url);
            break;
    }
}

// ---- the settings rows

SettingsIcon::SettingsIcon(int i, float base)
    : ScreenButton("settings_icon", Options{base, -1, true, false, false}), index(i) {
    set_hit_rect(460, 90);
    depth = -30;
}

// Only the value 1 counts as on, and any index other than 0 reads the colour marks. The row keeps
// no copy of its state, so a tap in act() shows at the next draw.
bool SettingsIcon::on() const {
    const GameState& gs = rt().state<GameState>();
    return index == 0 ? gs.settings.sound == 1 : gs.settings.colorBlind == 1;
}

void SettingsIcon::on_draw(engine::DrawList& dl) {
    const float k = scale;
    dl.rect(x - 230 * k, y - 45 * k, 460 * k, 90 * k, 45 * k,
            Color{20, 12, 6, static_cast<std::uint8_t>(held() ? 200 : 140)});
    dl.outlined_text(index == 0 ? "Sound" : "Colour marks", x - 200 * k, y, 34 * k,
                     engine::Align::left);
    engine::TextCmd v;
    v.text = on() ? "On" : "Off";
    // Right-aligned 30 units inside the row's edge, so the word ends at the same place whether it
    // reads On or Off.
    v.x = x + 200 * k;
    v.y = y;
    v.size = 34 * k;
    v.color = on() ? Color{140, 230, 120, 255} : Color{240, 150, 140, 255};
    v.align = engine::Align::right;
    v.shadow = true;
    v.bold = true;
    dl.add(std::move(v));
}

void SettingsIcon::act() {
    GameState& gs = rt().state<GameState>();
    // The setting is written when the screen is left.
    if (index == 0)
        gs.settings.sound = gs.settings.sound == 1 ? 0 : 1;
    else
        gs.settings.colorBlind = gs.settings.colorBlind == 1 ? 0 : 1;
}

// ---- the tutorial's text

const TutorialPageText& tutorial_text(int page) {
    static const std::array<TutorialPageText, 3> k_pages = {{
        {{"Goal",
          "Find the colours of the secret code, in the right order, within a limited number of "
          "attempts."},
         {"Instruction",
          "Tap or drag pegs into the empty holes, then press the guess button. A black key peg "
          "means a peg right in colour and place; a white one, a right colour in the wrong "
          "place. Go on until the guess is right or no attempts are left."},
         5},
        {{"Challenge Modes",
          "Classic: break a code the game made.#Common: you and your opponent break the same "
          "code.#X-Change: each of you breaks the code the other set."},
         {"Rules",
          "1. Colours may repeat in the code.#2. No hole may be left blank.#3. Key pegs are in "
          "no particular order."},
         7},
        {{"Example",
          "Code: red, yellow, green, blue. Guess 1: black for red; white for green and "
          "yellow. Guess 2: black for red and yellow; white for blue and green."},
         {"", ""},
         0},
    }};
    // An index out of range gives the nearest page: -1 the first, 7 the last. The array is static,
    // so the returned reference stays valid after the call.
    return k_pages[static_cast<std::size_t>(std::clamp(page, 0, 2))];
}

// Registers the builders under their screen names; InfoButton's jumps to how-to-play and credits
// rely on these entries.
void add_info_screens(engine::Runtime& rt) {
    rt.add_screen(k_info, create_info);
    rt.add_screen(k_credit, create_credit);
    rt.add_screen(k_settings, create_settings);
    rt.add_screen(k_tutorial, create_tutorial);
}

}  // namespace tavrik::screens
