// The matchmaking screen: the search, its answers and time-out, and the match display.
#include "screens/game_matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/game_types.h"
#include "core/session.h"
#include "engine/easing.h"
#include "net/cloud_client.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/matchmaking.h"
#include "protocol/player_record.h"
#include "rewards/counters.h"
#include "screens/player.h"
#include "screens/screen_frame.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/badges.h"
#include "ui/dialogs.h"

namespace tavrik::screens {

using engine::Color;

namespace {

float adj(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}
float centre_x(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().centerX);
}
float centre_y(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().centerY);
}

}  // namespace

// --- busy indicator

BusyIndicator::BusyIndicator(std::string caption)
    : Element("loading_bar"), m_caption(std::move(caption)) {
    depth = -50;
}

void BusyIndicator::on_draw(engine::DrawList& dl) {
    const float s = adj(rt());
    constexpr int k_dots = 10;
    const int lead = (m_frames / 5) % k_dots;
    for (int i = 0; i < k_dots; ++i) {
        const double a = 2 * M_PI * i / k_dots - M_PI / 2;
        const int behind = (lead - i + k_dots) % k_dots;
        const auto alpha = static_cast<std::uint8_t>(255 - behind * 20);
        dl.circle(x + static_cast<float>(std::cos(a)) * 46 * s,
                  y + static_cast<float>(std::sin(a)) * 46 * s, (11 - behind * 0.6f) * s,
                  Color{255, 214, 110, alpha});
    }
    dl.outlined_text(m_caption, x, y + 100 * s, 34 * s);
}

// --- the search

void FindMatch::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const core::Session& s = gs.session;
    skip = 0;
    request = 0;
    r.create<BusyIndicator>(
        centre_x(r), centre_y(r),
        std::string(s.isRematch == 1 ? k_caption_rematch : k_caption_searching));
    currentUser = gs.cloud ? gs.cloud->user_id() : std::string();
    const std::string category = core::category(s.gameType, s.colorNum);
    set_timer(1, k_match_timeout_frames);
    if (s.isRematch == 1) {
        rematchPuzzle = s.gameType == core::k_type_common ? "1" : s.opponent.code;
        online::log_game(gs, category, 1);
        run_timer(2);
        return;
    }
    match = online::match_text(s, gs.profile.trophy, currentUser);
    m_key = online::request_key(gs, "match");
    online::log_game(gs, category, 0);
    // The endpoint refuses a request without a valid identity token, so a fresh one is asked
    // for first; timer 3 sends the request once it has come.
    if (gs.cloud) m_token_request = gs.cloud->request_id_token();
}

void FindMatch::on_timer(int n) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const core::Session& s = gs.session;
    if (n == 3) {
        if (!gs.cloud) return;
        const nlohmann::json body = {{"uid", currentUser}, {"match", match}, {"token", m_token}};
        request = gs.cloud->http_post(gs.match_url,
                                      {{"Content-Type", "application/json"},
                                       {std::string(protocol::k_header_idempotency_key), m_key}},
                                      body.dump());
        m_token.clear();
    } else if (n == 2) {
        const std::string category = core::category(s.gameType, s.colorNum);
        m_rematch_write =
            online::trigger_rematch(gs, category, s.gameId, currentUser, rematchPuzzle);
        m_rematch_path = std::string(online::k_games_root) + "/" + category + "/" + s.gameId + "/" +
                         std::string(core::get_player_key(s.gameId, currentUser)) +
                         "/rematchPuzzle";
    } else if (n == 1) {
        if (skip == 1) return;
        r.destroy_all("loading_bar");
        r.goto_screen("menu");
    }
}

void FindMatch::fail(int status) {
    engine::Runtime& r = rt();
    const GameState& gs = r.state<GameState>();
    r.destroy_all("loading_bar");
    if (status == 409) {
        // The player already waits in this category: its game is in the list (the list reads
        // the player's record, so one this device lost comes back there).
        ui::raise_message(r, std::string(ui::k_msg_already_waiting), ui::ALREADY_WAITING,
                          gs.session.colorNum - core::k_min_length);
        return;
    }
    const bool away = status == 0 || status >= 500 || (gs.cloud && !gs.cloud->reachable());
    ui::raise_message(r, std::string(away ? ui::k_msg_cloud_away : ui::k_msg_something_wrong),
                      ui::ERROR, -1);
}

void FindMatch::on_async(const engine::AsyncResult& r) {
    if (r.kind == net::k_id_token && m_token_request != 0 && r.request == m_token_request) {
        m_token_request = 0;
        if (!r.ok || r.data.empty()) return fail(0);  // the endpoint would refuse the request
        m_token = r.data;
        run_timer(3);
        return;
    }
    if (r.kind == net::k_http && request != 0 && r.request == request) {
        request = 0;
        if (r.status != 200) return fail(r.status);
        if (auto answer = online::parse_match_answer(r.data)) handle_match(*answer);
        rt().destroy_all("loading_bar");
        return;
    }
    if (r.kind == net::k_db_write && m_rematch_write != 0 && r.request == m_rematch_write &&
        r.path == m_rematch_path) {
        m_rematch_write = 0;
        // Not written: nothing is stored or charged, and the time-out ends the screen.
        if (!r.ok) return;
        // A match taken meanwhile (the rematch began and its push came first) has its record
        // and its fee already.
        if (skip == 1) return;
        skip = 1;  // the dialog now owns the screen; the fee is taken with the record
        GameState& gs = rt().state<GameState>();
        online::store_rematch_request(gs);
        rt().destroy_all("loading_bar");
        ui::raise_message(rt(), std::string(ui::k_msg_rematch_requested), ui::MATCH_CREATED,
                          gs.session.colorNum - core::k_min_length);
    }
}

void FindMatch::take_pushed_match(const online::MatchAnswer& answer) {
    handle_match(answer);
}

void FindMatch::handle_match(const online::MatchAnswer& answer) {
    // The first answer taken, by HTTP or by push, is the only one: the same match arriving
    // both ways stores one record and charges one fee.
    if (skip == 1) return;
    skip = 1;
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    online::CoinChange fee{gs.profile.coin, gs.profile.coin};
    switch (online::take_match(gs, answer, match, currentUser, &fee)) {
        case online::MatchTaken::waiting: {
            const auto c = core::parse_category(answer.category);
            ui::raise_message(r, std::string(ui::k_msg_match_created), ui::MATCH_CREATED,
                              c ? c->colorNum - core::k_min_length : -1);
            return;
        }
        case online::MatchTaken::joined:
            if (auto* controller =
                    dynamic_cast<GameMatchingController*>(r.find("game_matching_controller"))) {
                controller->gameId = answer.game;
                controller->fee = fee;
                controller->run_timer(0);
            }
            return;
        case online::MatchTaken::other:
        case online::MatchTaken::already:
            return;
    }
}

// --- the screen and the match display

void GameMatchingController::on_create() {
    add_screen_frame(rt(), ScreenFrame{.back = false});
    add_fcm_token(rt());
    rt().create<FindMatch>(0, 0);
}

void GameMatchingController::on_timer(int n) {
    if (n != 0) return;
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const core::Session& s = gs.session;
    const float s1 = adj(r), cx = centre_x(r), cy = centre_y(r);
    class VsText final : public engine::Element {
    public:
        VsText() : Element("vs_text") {}
        void on_draw(engine::DrawList& dl) override {
            dl.outlined_text("Vs", x, y, 64 * static_cast<float>(rt().metrics().adjustedScale));
        }
    };
    r.create<VsText>(cx, cy);
    // In front of the header bar, whose lower edge it reaches on tall displays.
    r.create<ui::ColorChallengeTitle>(cx, cy - 350, s.colorNum - core::k_min_length)->depth = -70;
    r.create<PlayerAvatar>(cx - 120, cy)->pop_in(0);
    auto* opponent = r.create<OpponentAvatar>(cx + 120, cy);
    opponent->opponentName = s.opponentName;
    opponent->opponentPhotoUrl = s.opponentPhotoUrl;
    opponent->currentTrophy = opponent->oldTrophy = opponent->targetTrophy = s.opponentTrophy;
    opponent->load_picture();
    opponent->pop_in(0);
    r.create<FindMatchPlayButton>(cx, static_cast<float>(r.metrics().height) - 150, 0.6f * s1,
                                  gameId);
    // The fee left with the joined game's record; the counter shows it now.
    rewards::count_coins(r, fee.before, fee.after);
}

FindMatchPlayButton::FindMatchPlayButton(float scale, std::string gameId)
    : ScreenButton("find_match_play_button", Options{scale, 0}), m_game_id(std::move(gameId)) {
    set_hit_rect(340, 150);
}

void FindMatchPlayButton::on_draw(engine::DrawList& dl) {
    // The kit caps a label's size for small buttons; this one is drawn at 0.6 and its label is
    // part of its art, so it keeps half the button's height.
    ui::draw_button(dl, x, y, 340, 150, scale, ui::ButtonStyle::gold, "", held());
    dl.outlined_text("Play", x, y, 72 * scale);
}

void FindMatchPlayButton::act() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    (void)core::load_game(gs.session, gs.games.data, m_game_id, core::k_side_both, *gs.clock);
    r.goto_screen("game");
}

void add_game_matching_screen(engine::Runtime& rt) {
    rt.add_screen("game_matching",
                  [](engine::Runtime& r) { r.create<GameMatchingController>(0, 0); });
}

}  // namespace tavrik::screens
