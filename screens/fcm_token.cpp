// The push handler: device token, match pushes and the matchmaking side's lifecycle pushes.
#include "screens/fcm_token.h"

#include "engine/toast.h"
#include "net/cloud_client.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/device_token.h"
#include "state/game_state.h"
#include "storage/config.h"
#include "ui/dialogs.h"

namespace tavrik::screens {

using online::MatchAnswer;
using online::RematchPush;
using online::ReminderPush;

void FcmToken::on_async(const engine::AsyncResult& r) {
    if (r.kind == net::k_db_read && m_read != 0 && r.request == m_read) {
        m_read = 0;
        GameState& gs = rt().state<GameState>();
        if (r.ok)
            online::store_game_node(gs, m_read_game, r.data, gs.cloud ? gs.cloud->user_id() : "");
        return;
    }
    if (r.kind == net::k_id_token) {
        // Kept for whoever needs one at once; matchmaking asks for a fresh one of its own.
        if (r.ok) rt().state<GameState>().screens.idToken = r.data;
        return;
    }
    if (r.kind == net::k_device_token) {
        if (r.ok) online::store_device_token(rt().state<GameState>(), r.data);
        return;
    }
    if (r.kind != net::k_push && r.kind != net::k_push_notification) return;
    // A notification is the system's to show, and a match in its data is not acted on; the
    // matchmaking side's rematch messages come with one, and their data is taken either way.
    take_push(r.data, r.kind == net::k_push);
    rt().destroy_all("loading_bar");
}

void FcmToken::take_push(const std::string& data, bool data_message) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const std::string uid = gs.cloud ? gs.cloud->user_id() : std::string();
    if (auto answer = online::parse_match_answer(data)) {
        if (!data_message) return;
        if (auto* taker = r.find_first<MatchTaker>()) {
            taker->take_pushed_match(*answer);
        } else if (r.screen() == "game_list") {
            m_read = online::get_game_details_for_single(gs, answer->category, answer->game);
            m_read_game = answer->game;
        }
        return;
    }
    if (auto replaced = online::parse_replaced_challenge(data)) {
        online::take_replaced_challenge(gs, *replaced, uid);
        return;
    }
    if (auto reminder = online::parse_reminder_push(data)) {
        take_reminder(*reminder);
        return;
    }
    auto rematch = online::parse_rematch_push(data);
    if (!rematch) return;
    if (rematch->kind == "offered") {
        offer_rematch(*rematch);
    } else if (online::refund_expired_rematch(gs, *rematch) > 0) {
        r.create<engine::Toast>(0, 0, "Your opponent did not accept your rematch request");
    }
}

void FcmToken::take_reminder(const ReminderPush& reminder) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    r.create<engine::Toast>(
        0, 0, reminder.message.empty() ? std::string(k_reminder_text) : reminder.message);
    // The list on screen reads the game again (one read at a time); elsewhere the list reads
    // every game when it next opens.
    if (r.screen() == "game_list" && m_read == 0) {
        m_read = online::get_game_details_for_single(gs, reminder.category, reminder.game);
        m_read_game = reminder.game;
    }
}

bool FcmToken::offer_rematch(const RematchPush& offer) {
    GameState& gs = rt().state<GameState>();
    // Asked already (this player's own request is stored), or the same offer on screen now.
    if (core::find_game(gs.games.data, offer.rematchGame)) return false;
    if (m_offer && m_offer->rematchGame == offer.rematchGame) return false;
    if (ui::any_dialog_open(rt())) return false;
    m_offer = offer;
    const std::string who = offer.oppName.empty() ? "Your opponent" : offer.oppName;
    ui::raise_confirmation(rt(), k_rematch_offer, std::string(k_title_rematch),
                           who + " wants a rematch. Play again?");
    return true;
}

bool FcmToken::confirmed(std::string_view action) {
    if (action != k_rematch_offer || !m_offer) return false;
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const RematchPush offer = *m_offer;
    m_offer.reset();
    const std::string uid = gs.cloud ? gs.cloud->user_id() : std::string();
    if (!online::prepare_rematch_answer(gs, offer, uid)) return true;
    const core::Session& s = gs.session;
    if (gs.profile.coin <
        storage::get_entry_fee(gs.config, s.gameType, s.colorNum - core::k_min_length)) {
        ui::raise_confirmation(r, ui::NOT_ENOUGH_COIN);
        return true;
    }
    r.goto_screen(s.gameType == core::k_type_common ? "game_matching" : "set_color");
    return true;
}

FcmToken* add_fcm_token(engine::Runtime& rt, bool ask_tokens) {
    FcmToken* handler = rt.create<FcmToken>(0, 0);
    GameState& gs = rt.state<GameState>();
    if (ask_tokens && gs.cloud) {
        gs.cloud->request_device_token();
        if (rt.services().system && rt.services().system->network_connected())
            gs.cloud->request_id_token();
    }
    return handler;
}

}  // namespace tavrik::screens
