// Pagers: a sideways strip of equally spaced cards that follows the finger, snaps to a card
// after a long drag, jumps on a flick and settles with a small overshoot; the centre card is
// drawn largest.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/element.h"

namespace tavrik::ui {

// What tells the four pagers apart. `flick_first` / `flick_last` give the cards a flick toward
// the first / last card jumps (k) for a speed above 50, above 20, above 5 and 5 or less units
// a frame; -1 where a speed moves nothing of its own (the strip goes back where it rested).
struct PagerKind {
    std::string name;
    int cards = 1;
    float page_width = 400;  // distance between neighbouring cards' centres
    double tension = 1.2;    // of the settling overshoot
    bool gated = false;      // presses and holds wait while `game_clickable` is 0
    bool one_page = false;   // a release turns at most one page (the how-to-play pages)
    std::array<int, 4> flick_first{-1, -1, -1, -1};
    std::array<int, 4> flick_last{-1, -1, -1, -1};
};

PagerKind type_pager_kind();               // 3 game types, 400 apart
PagerKind game_pager_kind();               // 5 code lengths, 400 apart, gated
PagerKind avatar_pager_kind();             // 16 avatars, 200 apart
PagerKind tutorial_pager_kind(int pages);  // pages one screen width apart

inline constexpr float k_pager_screen_width = 640;
inline constexpr float k_pager_pull = 30;        // how far a drag may pull past either end
inline constexpr float k_pager_follow = 3;       // travel before the strip follows the finger
inline constexpr int k_pager_follow_frames = 2;  // ... and frames held before it does
inline constexpr int k_pager_long_hold = 20;     // frames after which a release snaps
inline constexpr float k_pager_flick = 30;       // travel a flick needs
inline constexpr float k_pager_page_turn = 5;    // travel a one-page release needs

// The strip's arithmetic, a plain value so tests can play gestures on it without a runtime.
// Positions are in screen units across the 640-unit view.
struct PagerStrip {
    explicit PagerStrip(PagerKind kind, float start_x = 0);

    PagerKind kind;
    float x = 0;        // card i is at the screen's centre when x = -i x page width
    float oldX = 0;     // where a drag or the animation starts from
    float targetX = 0;  // where the current or last animation goes
    int boardPressed = 0;
    int boardPressedTime = 0;
    float oldMouseX = 0;
    float moveDistance = 0;
    double t = 1;           // animation clock; 1 when not animating
    int page = 0;           // one-page pagers: 0, -1, -2, ...
    bool followed = false;  // the strip followed the finger during the current touch

    void press(float mouse_x, bool clickable);
    void hold(float mouse_x, bool clickable);
    void release(float mouse_x);
    // A wheel notch or an arrow key: `step` cards on (towards the last card when positive)
    // from the card shown or already headed for, with the settling animation.
    void turn(int step);
    // One frame of the settling animation (does nothing when it is not running).
    void animate();
    bool animating() const { return m_running; }

    float min_x() const;  // -(n - 1) x page width
    // The centre of card i on the screen.
    float card_x(int i) const;
    // How large card i is drawn relative to its full size, with smallest factor s0.
    double card_factor(int i, double s0) const;
    // The card drawn largest now (the lower index when two tie).
    int largest_card() const;
    // The page whose centre is within half a screen of the screen's centre.
    int active_page() const;
    // Whether a release at mouse_x would end the current touch as a tap: the strip never
    // followed the finger and the release starts no move. Cards ask it from their own release
    // handler, which runs before the pager's, so that a swipe ending over a card never
    // chooses that card.
    bool is_tap(float mouse_x) const;

private:
    void start_animation();
    bool m_running = false;
    int m_step = 0;  // frames of the running animation; t = m_step / 100
};

// The pager element: a strip across the whole view within a horizontal band (the strip's
// touch area is pagerWidth wide and moves with the strip, so it always covers the view).
// Create it before its cards so that they read this frame's offset.
class Pager : public engine::Element {
public:
    // The band is centred at band_y (view units) and band_h high.
    Pager(PagerKind kind, float band_y, float band_h, float start_x = 0);

    PagerStrip& strip() { return m_strip; }
    const PagerStrip& strip() const { return m_strip; }

    void on_press(const engine::Touch& touch) override;
    void on_step() override;
    void on_global_release(const engine::Touch& touch) override;
    // The wheel over the band and the left and right arrows turn a card at a time.
    void on_wheel(const engine::Wheel& wheel) override;
    void on_key(const engine::KeyEvent& key) override;
    bool hit(float px, float py) const override;

    // Wheel travel (view units) that turns one card.
    static constexpr float k_wheel_notch = 50;

private:
    bool clickable() const;
    PagerStrip m_strip;
    float m_band_y, m_band_h;
    float m_wheel = 0;  // travel not yet turned into a card
};

// A card of a pager: every frame it stands at the strip's offset plus its home position
// (the screen's centre plus index x page width) and takes its scale from its distance to
// the centre. Subclasses draw it and may add their own touch handling (ask pager().strip()
// .is_tap() before acting on a release).
class PagerCard : public engine::Element {
public:
    // s0: the smallest factor; full: the full scale (popping from 0 when pop_in).
    PagerCard(std::string name, Pager& pager, int index, double s0, float full, bool pop_in);

    int index() const { return m_index; }
    Pager& pager() const { return *m_pager; }
    float full_scale() const { return m_full; }

    void on_step() override;

protected:
    // Runs after the position and scale are set each frame.
    virtual void update() {}

private:
    Pager* m_pager;
    int m_index;
    double m_s0;
    float m_full;
    bool m_pop_in;
    double m_pop_t = 0;
    double m_factor = 1;
};

}  // namespace tavrik::ui
