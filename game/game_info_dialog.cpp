// The game info dialog: the summary of the game in play, and the payout of a decided match.
#include "game/game_info_dialog.h"

#include <algorithm>
#include <cmath>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"
#include "engine/easing.h"
#include "game/controller.h"
#include "game/frames.h"
#include "game/game_end.h"
#include "game/replay.h"
#include "game/time_text.h"
#include "online/cloud_db.h"
#include "rewards/counters.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/dialog_hooks.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::game {

namespace {

// Shows the game in play on a pop-up panel and, for a decided two-player match, counts out the
// settled coins and trophies. Opening reads the session and tries to settle the outcome; a Classic
// game then sets a timer for its buttons, while a two-player game waits for report(), which tries
// again and runs the same button step. The counts start only when prize counters exist, the panel
// has opened and the session's gamePaid is still 0. Buttons that leave set flags and close, and
// removed() acts on those flags. animate() advances the figures that paint() reads.
constexpr float k_panel_w = 600, k_panel_h = 1000;
constexpr float k_corner_inset = 18;
// Offsets from here down are measured from the panel's centre at full size; drawing code
// multiplies them by the current scale.
constexpr float k_column = 130;
constexpr float k_counter_below = 190;
constexpr float k_status_below = 270, k_rematch_below = 350, k_buttons_below = 435;
constexpr int k_count_delay = 15;
enum Timer { k_buttons = 0, k_own_time = 1, k_opp_time = 2, k_count = 3, k_close = 11 };

std::string guess_text(int n) {
    return std::to_string(n) + (n == 1 ? " guess" : " guesses");
}

// Returns 1 for a side that quit, 2 for one that ran out of attempts or time, and 0 otherwise.
// Quit is tested first, so a forfeited game that later expires still reads as forfeited. A broken
// code is never turned into 2 by expiry, and without a clock nothing counts as expired.
int result_of(int state, std::int64_t expiry, const GameState& gs) {
    if (state == core::k_state_quit) return 1;
    const bool expired = gs.clock && core::has_expired(expiry, core::get_epoch_time(*gs.clock, 0));
    if (state == core::k_state_out_of_attempts || (state != core::k_state_broken && expired))
        return 2;
    return 0;
}

// The line under the players while nothing is decided: the game list's status of the game.
std::string status_line(const core::Session& s, const GameState& gs) {
    const std::int64_t now = gs.clock ? core::get_epoch_time(*gs.clock, 0) : 0;
    return get_status(s.gameType, core::state_code(s.own.state), core::state_code(s.opponent.state),
                      1, s.gameExpiry, now);
}

class InfoButton final : public ui::LabelDialogButton {
public:
    enum class Kind { keep_on, quit, view, rematch, replay };
    InfoButton(GameInfoDialog& dialog, Kind kind, float dx, float dy, const char* name,
               std::string label, ui::ButtonStyle style)
        : LabelDialogButton(name, dialog, dx, dy, std::move(label), style),
          m_info(dialog),
          m_kind(kind) {}

protected:
    // The two flags passed to close_by() are quit, then view. Continue passes 0 for both, so
    // removed() raises neither follow-up.
    void act() override {
        switch (m_kind) {
            case Kind::keep_on:
                m_info.close_by(0, 0);
                break;
            case Kind::quit:
                m_info.close_by(1, 0);
                break;
            case Kind::view:
                m_info.close_by(0, 1);
                break;
            case Kind::rematch:
                m_info.ask_rematch();
                break;
            case Kind::replay:
                m_info.ask_replay();
                break;
        }
    }

private:
    GameInfoDialog& m_info;
    Kind m_kind;
};

}  // namespace

GameInfoDialog::GameInfoDialog() : PopupDialog(names::game_info, 0.8f) {}

// Measured from the panel's centre: 600 / 2 - 18 = 282 to the right and -1000 / 2 + 18 = -482,
// which is upwards.
ui::Offset GameInfoDialog::panel_corner() const {
    return {k_panel_w / 2 - k_corner_inset, -k_panel_h / 2 + k_corner_inset};
}

// The order matters: the trophy figures are filled in before take_outcome(), which may move the
// player's figure back to its value before the settlement and which restarts both counts from
// these fields.
void GameInfoDialog::setup() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const core::Session& s = gs.session;
    ui::play_sound(r, engine::Sound::dialog);
    gameDetails = 1;
    winner = -1;
    m_two_player = s.gameType != core::k_type_classic;
    gameType = std::string(core::type_title(s.gameType));
    m_own_trophy = gs.profile.trophy;
    m_opp_trophy = s.opponentTrophy;
    // With from equal to to and t at 1 the count is at rest and shows the plain figure.
    m_own_count = {m_own_trophy, m_own_trophy, 1};
    m_opp_count = {m_opp_trophy, m_opp_trophy, 1};
    if (const auto* game = r.find_first<GameController>(); game && game->hooks().show_pictures)
        game->hooks().show_pictures(r);
    if (m_two_player) {
        take_outcome();
    } else {
        // Only the Classic branch schedules the button step here. A two-player dialog has no
        // Continue, Quit or View button until report() is called.
        if (s.own.state == core::SideState::broken) set_timer(k_own_time, 10);
        set_timer(k_buttons, 1);
    }
    add_close_button(std::string(ui::GAME_INFO_DIALOG));
    // Any message still open beneath goes: this dialog says everything it would.
    for (auto* d : r.find_all<ui::PopupDialog>())
        if (d != this && d->name() == "message_dialog") d->destroy();
    if (m_two_player) online::game_exists(gs, core::category(s.gameType, s.colorNum), s.gameId);
}

// Can be called again while the match is undecided, and does nothing once a winner is known.
// m_settled is filled even when gamePaid is already set, but then the figures stay at their final
// values and no counters are made.
void GameInfoDialog::take_outcome() {
    GameState& gs = rt().state<GameState>();
    const core::Session& s = gs.session;
    if (winner != core::k_winner_undecided) return;
    const auto* game = rt().find_first<GameController>();
    // Without a controller to say whether the opponent's side is fresh, it is taken as fresh only
    // when there is no cloud to ask.
    winner = decide_and_settle(gs, game ? game->opponentFresh : gs.cloud == nullptr);
    if (winner == core::k_winner_undecided) return;
    m_settled = online::settled_result(gs, s.gameId);
    if (!m_settled || s.gamePaid != 0) return;
    // The trophies start where they stood before the settlement (made just now, or earlier
    // from the list) and count to where it left them.
    m_own_trophy = gs.profile.trophy;
    // The profile already holds the result, so the change is undone for display only. With 1006
    // trophies after a win worth 6, the figure starts at 1000 and the k_count timer later sends it
    // back to 1006. A draw moves nothing.
    if (winner == core::k_winner_local) m_own_trophy -= m_settled->trophies;
    if (winner == core::k_winner_opponent) m_own_trophy += m_settled->trophies;
    m_own_count = {m_own_trophy, m_own_trophy, 1};
    m_opp_count = {m_opp_trophy, m_opp_trophy, 1};
    add_prize_counters();
}

// Rounds the eased change upwards, so a rising count runs slightly ahead and a falling one
// slightly behind. From 1000 to 1006 at an eased 0.25 the change is 1.5, shown as 1002; from 10 to
// 4 at 0.75 it is -4.5, shown as 6. At t = 1 the target is returned directly, free of rounding.
std::int64_t GameInfoDialog::TrophyCount::shown() const {
    if (t >= 1) return to;
    return from + static_cast<std::int64_t>(
                      std::ceil(engine::deceleration(t) * static_cast<double>(to - from)));
}

void GameInfoDialog::TrophyCount::count_to(std::int64_t target) {
    // Must be read before to and t change, so that a count redirected midway goes on from the
    // figure on screen instead of jumping.
    from = shown();
    to = target;
    t = 0;
}

void GameInfoDialog::TrophyCount::step() {
    if (t < 1) t = std::min(1.0, t + 0.02);
}

// Retries an undecided match with whatever the session holds now, then refreshes buttons and
// status at once instead of waiting for a timer.
void GameInfoDialog::report(int details) {
    gameDetails = details;
    if (m_two_player && winner == core::k_winner_undecided) {
        take_outcome();
        if (winner != core::k_winner_undecided) {
            // Continue and Quit belong to an undecided game. Clearing m_has_buttons lets the
            // button step below build View, and Replay if there are rows, in their place.
            rt().destroy_all(names::continue_button);
            rt().destroy_all(names::quit_button);
            m_has_buttons = false;
            // While the panel is still growing the start is left to popped_in(); once it is open
            // that call has passed, so the counts must be started here.
            if (phase() == Phase::open) start_counts();
        }
    }
    run_timer(k_buttons);
}

void GameInfoDialog::add_prize_counters() {
    // This flag is what lets start_counts() go ahead; it is set only when a settlement was found
    // and has not yet been counted.
    m_counters = true;
    for (int owner : {1, 2}) {
        // Owner 1 is the local player on the left, owner 2 the opponent on the right. animate()
        // repositions both as the scale changes.
        auto* c = rt().create<rewards::PrizeCounter>(x + (owner == 1 ? -k_column : k_column),
                                                     y + k_counter_below, owner);
        c->scale = scale;
    }
}

void GameInfoDialog::animate() {
    m_own_count.step();
    m_opp_count.step();
    // The counters stand under their players' columns and grow and shrink with the panel.
    for (auto* c : rt().find_all<rewards::PrizeCounter>()) {
        c->scale = scale;
        c->x = x + (c->owner == 1 ? -k_column : k_column) * scale;
        c->y = y + k_counter_below * scale;
    }
}

void GameInfoDialog::popped_in() {
    start_counts();
}

// Reached from popped_in() and from report(), whichever finds the panel open with counters on it.
void GameInfoDialog::start_counts() {
    core::Session& s = rt().state<GameState>().session;
    if (!m_counters || s.gamePaid != 0) return;
    // Marked before the timer runs, not after, so a second call, or a dialog reopened in the same
    // session, does not count again.
    s.gamePaid = 1;
    set_timer(k_count, k_count_delay);
}

// Handles this dialog's own timers and passes other numbers to PopupDialog, which must keep
// receiving them.
void GameInfoDialog::on_timer(int n) {
    const GameState& gs = rt().state<GameState>();
    const core::Session& s = gs.session;
    if (n == k_buttons) {
        buttons_and_status();
    } else if (n == k_own_time) {
        // The texts are rebuilt from the session when the timer fires, so progress that arrived
        // after the timer was set is included.
        time1 = clock_text(s.own.time);
        guessAttempt1 = guess_text(core::count_guesses(s.own.progress));
    } else if (n == k_opp_time) {
        time2 = clock_text(s.opponent.time);
        guessAttempt2 = guess_text(core::count_guesses(s.opponent.progress));
    } else if (n == k_count) {
        if (!m_settled) return;
        for (auto* c : rt().find_all<rewards::PrizeCounter>())
            c->count(c->owner == 1 ? m_settled->own_coins : m_settled->opponent_coins);
        // Repeats on the displayed figures what the settlement did to the trophies. The player's
        // loss stops at 0: a figure of 3 less 4 counts to 0, not to -1. In a draw both targets
        // equal the current figures, so only the coins count.
        if (winner == core::k_winner_local) {
            m_own_trophy += m_settled->trophies;
            m_opp_trophy -= m_settled->trophies;
        } else if (winner == core::k_winner_opponent) {
            m_own_trophy = std::max<std::int64_t>(m_own_trophy - m_settled->trophies, 0);
            m_opp_trophy += m_settled->trophies;
        }
        m_own_count.count_to(m_own_trophy);
        m_opp_count.count_to(m_opp_trophy);
    } else {
        PopupDialog::on_timer(n);
    }
}

// May run many times for one dialog: the leaving buttons are made once under m_has_buttons, while
// the rematch button, status and results are worked out afresh on each run.
void GameInfoDialog::buttons_and_status() {
    engine::Runtime& r = rt();
    const GameState& gs = r.state<GameState>();
    const core::Session& s = gs.session;
    // Every finished side shows its guesses and time, not only a broken code.
    if (core::is_finished(s.own.state) || s.own.progress.size() > 0) set_timer(k_own_time, 10);
    if (m_two_player && (core::is_finished(s.opponent.state) || !s.opponent.progress.empty()))
        set_timer(k_opp_time, 10);
    if (!m_has_buttons) {
        m_has_buttons = true;
        const float below = k_buttons_below;
        // A finished game with rows to show offers its replay beside the button that leaves.
        const bool finished =
            m_two_player ? winner != core::k_winner_undecided : core::is_finished(s.own.state);
        const bool replay = finished && (!s.own.progress.empty() || !s.opponent.progress.empty());
        // Replay takes the left place at -150, which pushes the leaving button to 150; alone, that
        // button stands in the middle.
        const float leave_dx = replay ? 150 : 0;
        if (replay)
            r.create<InfoButton>(x, y, *this, InfoButton::Kind::replay, -150, below,
                                 names::replay_button, "Replay", ui::ButtonStyle::gold);
        if (winner != core::k_winner_undecided) {
            r.create<InfoButton>(x, y, *this, InfoButton::Kind::view, leave_dx, below,
                                 names::view_button, "View", ui::ButtonStyle::blue);
        } else if (!core::is_finished(s.own.state)) {
            // Continue can use the left place because Replay is absent here: an undecided match,
            // or an unfinished Classic game, never counts as finished above.
            r.create<InfoButton>(x, y, *this, InfoButton::Kind::keep_on, -150, below,
                                 names::continue_button, "Continue", ui::ButtonStyle::green);
            r.create<InfoButton>(x, y, *this, InfoButton::Kind::quit, 150, below,
                                 names::quit_button, "Quit", ui::ButtonStyle::red);
        } else {
            // Reached when the player's side is finished but no winner is known: a completed
            // Classic game, or a match still waiting for the opponent.
            r.create<InfoButton>(x, y, *this, InfoButton::Kind::keep_on, leave_dx, below,
                                 names::continue_button, "Continue", ui::ButtonStyle::green);
        }
    }
    // The rematch offer stands while the game's node is still in the cloud.
    const bool rematch = m_two_player && winner != core::k_winner_undecided && gameDetails == 1;
    // Compared with what is on screen so that repeated runs add no second button, and a later
    // report(0) takes an existing one away.
    const bool shown = r.count(names::rematch_button) > 0;
    if (rematch && !shown) {
        r.create<InfoButton>(x, y, *this, InfoButton::Kind::rematch, 0, k_rematch_below,
                             names::rematch_button, "Rematch", ui::ButtonStyle::gold);
    } else if (!rematch && shown) {
        r.destroy_all(names::rematch_button);
    }
    if (winner == core::k_winner_draw)
        status = "It's a draw";
    else if (winner == core::k_winner_local)
        status = "You won";
    else if (winner == core::k_winner_opponent)
        status = "You lost";
    else
        status = status_line(s, gs);
    gameResult = result_of(core::state_code(s.own.state), s.gameExpiry, gs);
    gameResult2 = result_of(core::state_code(s.opponent.state), s.gameExpiry, gs);
}

// The flags are set before close() because removed() reads them when the dialog goes.
void GameInfoDialog::close_by(int quit, int view) {
    quitButtonPressed = quit;
    viewButtonPressed = view;
    close();
}

void GameInfoDialog::ask_replay() {
    // Only noted here; removed() opens the replay, so the two dialogs do not stand over each
    // other.
    m_open_replay = true;
    close_by(0, 0);
}

void GameInfoDialog::ask_rematch() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    core::Session& s = gs.session;
    // The rematch is a game of the same length, so it is priced by that length's column.
    const int index = core::challenge_index(s.colorNum);
    // The coins are compared, not taken, and having exactly the fee is enough. On refusal the
    // dialog stays open and isRematch is untouched.
    if (gs.profile.coin < storage::get_entry_fee(gs.config, s.gameType, index)) {
        ui::raise_confirmation(r, ui::NOT_ENOUGH_COIN);
        return;
    }
    // Set before the screen changes, so the next screen finds the session already marked as a
    // rematch.
    s.isRematch = 1;
    close_by(0, 0);
    // A Common game goes straight to matching; other types go through set_color first. If the
    // target screen is not registered, the dialog just closes.
    const char* next = s.gameType == core::k_type_common ? "game_matching" : "set_color";
    if (r.has_screen(next)) r.goto_screen(next);
}

// Runs the follow-ups of whichever button closed the dialog, after clearing what the dialog put on
// screen.
void GameInfoDialog::removed() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const core::Session& s = gs.session;
    set_gate(1);
    remove_own_buttons();
    r.destroy_all(names::rematch_button);
    for (auto* c : r.find_all<rewards::PrizeCounter>()) c->destroy();
    const bool expired =
        gs.clock && core::has_expired(s.gameExpiry, core::get_epoch_time(*gs.clock, 0));
    // The clock resumes only if the player can still guess. Expiry stops a two-player game but not
    // a Classic one, and without a clock service nothing is treated as expired.
    if (!core::is_finished(s.own.state) && (!m_two_player || !expired)) {
        for (auto* e : r.find_all<GameClock>()) e->restart_game_clock(60);
    }
    // View needs details from the cloud; once report(0) has said they are gone, a message is
    // raised instead.
    if (viewButtonPressed == 1 && gameDetails == 0)
        ui::raise_message(r, std::string(ui::k_msg_no_game_details), ui::NO_GAME_DETAILS_MESSAGE,
                          core::challenge_index(s.colorNum));
    // Closing with Quit only asks for confirmation; the game is not forfeited here.
    if (quitButtonPressed == 1) ui::raise_confirmation(r, ui::QUIT_GAME);
    // Back from the replay is where it came from: this dialog.
    if (m_open_replay)
        open_replay_dialog(r, [](engine::Runtime& rt) { open_game_info_dialog(rt); });
}

// Draws one player's column around cx, with each distance and text size multiplied by the scale so
// that it grows with the panel.
void GameInfoDialog::paint_side(engine::DrawList& dl, float cx, const std::string& name,
                                std::int64_t trophy, const std::string& photo, int result,
                                const std::string& guesses, const std::string& time, bool decided,
                                bool own) const {
    const float s = scale;
    const float cy = y - 40 * s;
    (void)photo;  // drawn through the screens' hook, which knows the picture rule and its loads
    const auto* game = rt().find_first<GameController>();
    if (game && game->hooks().draw_picture) {
        game->hooks().draw_picture(rt(), dl, own, cx, cy, 140 * s);
    } else {
        dl.shaded_circle(
            cx, cy, 70 * s,
            own ? engine::Color{120, 190, 240, 255} : engine::Color{240, 160, 110, 255},
            own ? engine::Color{40, 90, 160, 255} : engine::Color{170, 70, 40, 255});
        dl.ring(cx, cy, 70 * s, 5 * s, engine::Color{255, 255, 255, 200});
    }
    auto text = [&](std::string t, float ty, float size, bool bold) {
        engine::TextCmd c;
        c.text = std::move(t);
        c.x = cx;
        c.y = ty;
        c.size = size * s;
        c.bold = bold;
        c.shadow = true;
        c.color = engine::k_white;
        // The columns stand 260 apart, so wrapping at 240 keeps long names from running into the
        // other side.
        c.wrap = 240 * s;
        dl.add(std::move(c));
    };
    text(name.empty() ? (own ? "You" : "Opponent") : name, cy - 95 * s, 26, true);
    text(std::to_string(trophy) + " trophies", cy + 95 * s, 26, false);
    const float line = y + 90 * s;
    // The player's own failure shows at once, but the opponent's is held back until the match is
    // decided. Before that the opponent's line shows guesses and time, or "No info" when the cloud
    // node is gone.
    if (result == 1 && (own || decided))
        text("Forfeited", line, 26, false);
    else if (result == 2 && (own || decided))
        text("Did not complete", line, 26, false);
    else if (!own && gameDetails == 0)
        text("No info", line, 26, false);
    else {
        text(guesses, line, 26, false);
        text(time, line + 34 * s, 26, false);
    }
}

void GameInfoDialog::paint(engine::DrawList& dl) {
    if (scale <= 0) return;
    const GameState& gs = rt().state<GameState>();
    const core::Session& s = gs.session;
    const float sc = scale;
    ui::draw_panel(dl, x, y, k_panel_w, k_panel_h, sc);
    ui::draw_title_art(dl, core::challenge_index(s.colorNum), x, y - 400 * sc, sc);
    // This command also serves as the base style: "Vs" and the status line copy it and change only
    // text, place and size, so it is added by copy, not moved.
    engine::TextCmd title;
    title.text = gameType;
    title.x = x;
    title.y = y - 280 * sc;
    title.size = 44 * sc;
    title.bold = true;
    title.shadow = true;
    title.color = engine::k_white;
    dl.add(title);
    const bool decided = winner != core::k_winner_undecided;
    if (m_two_player) {
        engine::TextCmd vs = title;
        vs.text = "Vs";
        vs.y = y - 40 * sc;
        vs.size = 36 * sc;
        dl.add(vs);
        paint_side(dl, x - k_column * sc, gs.profile.nickname, m_own_count.shown(),
                   gs.profile.imageUrl, gameResult, guessAttempt1, time1, decided, true);
        paint_side(dl, x + k_column * sc, s.opponentName, m_opp_count.shown(), s.opponentPhotoUrl,
                   gameResult2, guessAttempt2, time2, decided, false);
    } else {
        // A Classic game has one centred column. Passing result 0 keeps the failure texts out, and
        // the trophies come straight from the profile because nothing is counted.
        paint_side(dl, x, gs.profile.nickname, gs.profile.trophy, gs.profile.imageUrl, 0,
                   guessAttempt1, time1, false, true);
    }
    engine::TextCmd st = title;
    st.text = status;
    st.y = y + k_status_below * sc;
    st.size = 34 * sc;
    dl.add(std::move(st));
}

GameInfoDialog* open_game_info_dialog(engine::Runtime& rt) {
    const auto& v = rt.view(rt.visible_view());
    const auto& m = rt.metrics();
    return rt.create<GameInfoDialog>(v.x + static_cast<float>(m.centerX),
                                     v.y + static_cast<float>(m.centerY));
}

}  // namespace tavrik::game
