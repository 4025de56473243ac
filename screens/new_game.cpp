// The new-game flow's screens, cards and play button, and the start of every game type.
#include "screens/new_game.h"

#include <cmath>
#include <cstdio>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/session.h"
#include "engine/easing.h"
#include "net/cloud_client.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/profile_change.h"
#include "screens/cloud_link.h"
#include "screens/fcm_token.h"
#include "screens/friend_challenge.h"
#include "screens/screen_frame.h"
#include "storage/game_store.h"
#include "ui/art.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// Builds the two screens on which a new game is chosen, and starts that game. The choice travels
// through the shared session: a tapped type card writes `gameType`, and the challenge screen reads
// it for its fees, prizes and friend buttons. The play button passes the present coins and network
// state to `check_play`, and goes on to `start_new_game` only on a `start` answer. A Classic game
// is stored and counted before its screen opens, while a two-player game only gets a prepared
// session and is handed on to another screen.
constexpr float k_card_w = 380, k_card_h = 500;  // at scale 1
constexpr float k_tap_slop = 10;                 // a release this close to its press is a tap
constexpr float k_play_dy = 170;                 // the play button below the card's centre

float adj(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}

// Paints from back to front: shadow, brown frame, green panel, thin outline. The frame reaches 8
// units past the panel on each side and must come first, or it would cover the panel. `x`, `y` is
// the centre, and every size is multiplied by `scale`, so at 0.7 the panel is 266 by 350.
void draw_card_panel(engine::DrawList& dl, float x, float y, float scale) {
    const float w = k_card_w * scale, h = k_card_h * scale;
    dl.shadow(x - w / 2, y - h / 2 + 10 * scale, w, h, 30 * scale, 24 * scale, Color{0, 0, 0, 150});
    dl.gradient_rect(x - w / 2 - 8 * scale, y - h / 2 - 8 * scale, w + 16 * scale, h + 16 * scale,
                     36 * scale, Color{186, 128, 72, 255}, Color{120, 74, 38, 255});
    dl.gradient_rect(x - w / 2, y - h / 2, w, h, 30 * scale, Color{36, 104, 74, 255},
                     Color{18, 62, 44, 255});
    dl.rect_outline(x - w / 2, y - h / 2, w, h, 30 * scale, 2 * scale, Color{0, 0, 0, 80});
}

// The big gold name of a game type, standing for its title artwork.
void draw_type_title(engine::DrawList& dl, int gameType, float x, float y, float scale) {
    engine::TextCmd t;
    t.text = std::string(core::type_name(gameType));
    t.x = x;
    t.y = y;
    t.size = 64 * scale;
    t.color = Color{255, 208, 92, 255};
    t.bold = true;
    t.shadow = true;
    dl.add(t);
    const int players = gameType == core::k_type_classic ? 1 : 2;
    const Color light{250, 236, 206, 255}, shade{190, 160, 120, 255};
    for (int p = 0; p < players; ++p) {
        // Two players stand 45 units either side of the centre, since (0 - 0.5) * 90 is -45 and (1
        // - 0.5) * 90 is 45. A single player stands 60 to the left, which leaves room for the
        // computer's screen 60 to the right.
        const float px = x + (players == 1 ? -60 : (static_cast<float>(p) - 0.5f) * 90) * scale;
        const float py = y + 100 * scale;
        dl.shaded_circle(px, py - 24 * scale, 24 * scale, light, shade);
        dl.gradient_rect(px - 34 * scale, py + 6 * scale, 68 * scale, 44 * scale, 20 * scale, light,
                         shade);
    }
    // The computer's side: a small screen.
    if (players == 1) {
        const float px = x + 60 * scale, py = y + 100 * scale;
        dl.gradient_rect(px - 32 * scale, py - 40 * scale, 64 * scale, 48 * scale, 6 * scale,
                         Color{60, 70, 80, 255}, Color{30, 36, 44, 255});
        dl.rect(px - 26 * scale, py - 34 * scale, 52 * scale, 36 * scale, 3 * scale,
                Color{90, 200, 170, 255});
        dl.rect(px - 10 * scale, py + 8 * scale, 20 * scale, 14 * scale, 2 * scale,
                Color{60, 70, 80, 255});
    }
}

}  // namespace

std::string game_type_text(int gameType) {
    switch (gameType) {
        case core::k_type_classic:
            return "Guess the code set by computer";
        case core::k_type_common:
            return "Play against another player. Guess the same code set by computer";
        case core::k_type_xchange:
            return "Play against another player. Guess the code set by each other";
        default:
            return "";
    }
}

std::string fee_line(const storage::Config& config, int gameType, int index) {
    // Classic fees are looked up like the others, so "Free" depends on the configured value being
    // 0 and not on the type.
    const std::int64_t fee = storage::get_entry_fee(config, gameType, index);
    return fee == 0 ? "Fee: Free" : "Fee: " + std::to_string(fee);
}

std::string prize_line(const storage::Config& config, int gameType, int index) {
    return "Prize: " + std::to_string(storage::get_game_reward(config, gameType, index));
}

PlayCheck check_play(const storage::Config& config, int gameType, int index, std::int64_t coin,
                     bool connected) {
    // Tested before the coins, so an offline player who is also short of coins hears about the
    // network. Classic skips this test and can start offline.
    if (gameType != core::k_type_classic && !connected) return PlayCheck::no_network;
    // Having exactly the fee is enough: with a fee of 300, 299 coins are refused and 300 pass.
    if (coin < storage::get_entry_fee(config, gameType, index)) return PlayCheck::not_enough_coin;
    return PlayCheck::start;
}

void start_classic_game(GameState& gs, int colorNum) {
    // An empty uid is replaced by "local", which then goes into both the session and any later id
    // made for this game.
    const std::string uid = gs.settings.uid.empty() ? "local" : gs.settings.uid;
    core::Session& s = gs.session;
    core::start_classic_session(s, uid, colorNum, *gs.clock, gs.random);
    // A game id is the uid and the second of the start, so a second start within the same
    // second would replace the first game in the list: its id moves on a second at a time
    // until no stored game has it.
    const std::int64_t started = core::get_epoch_time(*gs.clock, 0);
    // Each try counts from `started` and not from the previous try, so the ids tested are those of
    // one second later, then two, and so on. This has to finish before the save below, which uses
    // the id.
    for (std::int64_t later = 1000; storage::has_game(gs.games, s.gameId); later += 1000)
        s.gameId = core::make_classic_game_id(uid, started + later);
    s.rematch = 0;
    online::log_game(gs, core::category(s.gameType, s.colorNum), 0);
    if (gs.storage) {
        storage::GameListStore& store = gs.storage->games;
        const Status saved =
            store.save_game(gs.games, storage::saved_game_of(s), storage::opponent_of(s));
        // The photo step runs only after a successful save; otherwise `photo` carries the save's
        // own error, so the one check below reports whichever step failed.
        const Status photo =
            saved ? store.update_game_photo(gs.games, s.gameId, "", "", gs.config.initTrophy)
                  : saved;
        if (!photo)
            std::fprintf(stderr, "SAVE: the new game was not stored: %s\n",
                         photo.error().message.c_str());
    }
    const int cat = core::category_index(s.gameType, s.colorNum);
    // The index is checked before the cast because a negative value would turn into a huge
    // `std::size_t` and reach outside the array.
    if (cat >= 0) ++gs.profile.totalGameArray[static_cast<std::size_t>(cat)];
    (void)online::commit_profile(gs);
}

void start_new_game(engine::Runtime& rt, int index) {
    GameState& gs = rt.state<GameState>();
    core::Session& s = gs.session;
    // Card 0 is the shortest code, 4 pegs, so card 4 is a game of 8.
    const int colorNum = index + core::k_min_length;
    s.own.guesses[0][0] = -1;
    // Cleared ahead of the branch, so neither kind of game started here carries on a friend
    // challenge left in the screen state.
    gs.screens.friendChallenge = {};
    if (s.gameType == core::k_type_classic) {
        start_classic_game(gs, colorNum);
        rt.goto_screen("game");
        return;
    }
    core::start_two_player_session(s, s.gameType, colorNum, gs.random);
    // In a Common game the computer sets the code, so matching can follow at once; in X-Change the
    // players set codes for each other, so the code screen comes first.
    rt.goto_screen(s.gameType == core::k_type_common ? "game_matching" : "set_color");
}

// --- game-type cards

GameTypeCard::GameTypeCard(ui::Pager& pager, int index, float full)
    : PagerCard("game_type_options", pager, index, 0.7, full, true) {
    set_hit_rect(k_card_w, k_card_h);
}

void GameTypeCard::on_press(const engine::Touch& touch) {
    m_pressed_x = touch.x;
    ui::play_sound(rt(), engine::Sound::click);
}

void GameTypeCard::on_release(const engine::Touch& touch) {
    // A swipe of the pager also ends in a release over a card, so the sideways travel tells the
    // two apart: a press at 600 released at 200 moved 400 and chooses nothing. Exactly 10 already
    // counts as a swipe. The far-off starting value of `m_pressed_x` makes a release without a
    // press fail here too.
    if (std::abs(touch.x - m_pressed_x) >= k_tap_slop) return;
    // The card's index is the type number itself. It must be set before the screen changes,
    // because the challenge cards read it when they are created.
    rt().state<GameState>().session.gameType = index();
    rt().goto_screen("select_challenge");
}

void GameTypeCard::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    draw_card_panel(dl, x, y, scale);
    draw_type_title(dl, index(), x, y - 170 * scale, scale);
    engine::TextCmd t;
    t.text = game_type_text(index());
    t.x = x;
    t.y = y + 130 * scale;
    t.size = 32 * scale;
    t.color = engine::k_white;
    t.shadow = true;
    t.wrap = (k_card_w - 50) * scale;
    dl.add(t);
}

// --- challenge cards

ChallengeCard::ChallengeCard(ui::Pager& pager, int index, float full)
    : PagerCard("challenge_options", pager, index, 0.7, full, true) {}

// Both lines are worked out once, when the card is created, and drawing only reuses them. A change
// of type or configuration while the card lives would not show.
void ChallengeCard::on_create() {
    const GameState& gs = rt().state<GameState>();
    m_fee = fee_line(gs.config, gs.session.gameType, index());
    m_prize = prize_line(gs.config, gs.session.gameType, index());
}

void ChallengeCard::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    draw_card_panel(dl, x, y, scale);
    ui::draw_title_art(dl, index(), x, y - 150 * scale, scale);
    dl.outlined_text(m_fee, x, y - 10 * scale, 38 * scale);
    dl.outlined_text(m_prize, x, y + 60 * scale, 38 * scale);
}

// --- play button

ChallengePlayButton::ChallengePlayButton(ChallengeCard& card, int i)
    : ScreenButton("dialog_play_button", Options{0}), index(i), m_card(card) {
    set_hit_rect(220, 100);  // a little taller than drawn, so a side card's stays 44 high
}

void ChallengePlayButton::setup() {
    // A new game is never a rematch.
    rt().state<GameState>().session.isRematch = 0;
    // Places the button on its card at once; until an update it would stay at the position it was
    // created with.
    update();
}

// Reads the card through a reference, so the card must live at least as long as its button. The
// offset shrinks with the card: at scale 0.7 the button sits 119 units below the centre instead of
// 170.
void ChallengePlayButton::update() {
    x = m_card.x;
    y = m_card.y + k_play_dy * m_card.scale;
    set_base_scale(m_card.scale);
}

void ChallengePlayButton::on_draw(engine::DrawList& dl) {
    ui::draw_button(dl, x, y, 220, 84, scale, ui::ButtonStyle::gold, "Play", held());
}

void ChallengePlayButton::act() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // Coins and network are read at the moment of the press, so an earlier refusal doesn't stick.
    // Without a system service the player counts as offline, which blocks two-player games but not
    // Classic.
    switch (check_play(gs.config, gs.session.gameType, index, gs.profile.coin,
                       r.services().system && r.services().system->network_connected())) {
        case PlayCheck::no_network:
            ui::raise_message(r, std::string(ui::k_msg_unable_to_connect), ui::INFO_MESSAGE, index);
            return;
        case PlayCheck::not_enough_coin:
            ui::raise_confirmation(r, ui::NOT_ENOUGH_COIN);
            return;
        case PlayCheck::start:
            // A two-player game begins with the matchmaking side: say at once when it can't
            // be reached.
            if (gs.session.gameType != core::k_type_classic && !cloud_or_say_so(r)) return;
            start_new_game(r, index);
            return;
    }
}

void add_new_game_screens(engine::Runtime& rt) {
    rt.add_screen("select_game", [](engine::Runtime& r) {
        const GameState& gs = r.state<GameState>();
        // Coming back from the challenges, the button is already in place (-1); from elsewhere it
        // pops in.
        add_screen_frame(
            r,
            ScreenFrame{.back_pop_in = gs.screens.prevRoom == PrevRoom::select_challenge ? -1 : 5});
        const float s = adj(r);
        const float cy = static_cast<float>(r.metrics().centerY) + 40 * s;
        auto* pager = r.create<ui::Pager>(0, 0, ui::type_pager_kind(), cy, k_card_h * s);
        // Three cards for types 0 to 2, as `GameTypeCard` uses its index as the type. The pager
        // comes first because each card takes a reference to it.
        for (int i = 0; i < 3; ++i) r.create<GameTypeCard>(0, cy, *pager, i, s);
    });
    rt.add_screen("select_challenge", [](engine::Runtime& r) {
        GameState& gs = r.state<GameState>();
        add_screen_frame(r, ScreenFrame{});
        // Matchmaking sends an identity token along; without one yet, ask for it now. The push
        // handler keeps the answer.
        add_fcm_token(r);
        if (gs.cloud && gs.screens.idToken.empty() && r.services().system &&
            r.services().system->network_connected())
            gs.cloud->request_id_token();
        const float s = adj(r);
        const float cy = static_cast<float>(r.metrics().centerY) + 40 * s;
        auto* pager = r.create<ui::Pager>(0, 0, ui::game_pager_kind(), cy, k_card_h * s);
        for (int i = 0; i < 5; ++i) {
            auto* card = r.create<ChallengeCard>(0, cy, *pager, i, s);
            // Made after its card, which it refers to and follows. The friend button is added only
            // for two-player types, as Classic has nobody to challenge.
            r.create<ChallengePlayButton>(0, cy, *card, i);
            if (gs.session.gameType != core::k_type_classic)
                r.create<FriendChallengeButton>(0, cy, *card, i);
        }
    });
}

}  // namespace tavrik::screens
