// Sign-in and profile sync.
#include "screens/sign_in.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>

#include "net/cloud_client.h"
#include "net/facebook.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "rewards/counters.h"
#include "screens/loading_screen.h"
#include "screens/name_dialog.h"
#include "screens/navigation.h"
#include "state/game_state.h"
#include "storage/profile_store.h"
#include "ui/button.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::screens {

using json = nlohmann::json;

// The cloud's answer to a link of a Facebook account that belongs to another user.
constexpr const char* k_already_linked = "FEDERATED_USER_ID_ALREADY_LINKED";

namespace {

// Parsing runs with exceptions off, so malformed text yields a discarded value rather than a
// throw. That value, an array and a bare number all fail is_object() and come back as null, which
// leaves callers a single check to make.
json parse_object(std::string_view text) {
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    return j.is_object() ? j : json();
}

// A number given as a number or as its decimal text.
bool number_of(const json& obj, const char* key, std::int64_t& out) {
    // `out` is written only on success, so a caller can pass a live profile field and keep its old
    // value when the key is missing or unusable.
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->is_number_integer()) {
        out = it->get<std::int64_t>();
        return true;
    }
    // The fraction is dropped toward zero: 12.9 gives 12.
    if (it->is_number_float()) {
        out = static_cast<std::int64_t>(it->get<double>());
        return true;
    }
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole string must be one number that fits 64 bits. "250" passes, while "12a" stops
        // before the end, and an empty string or an overflowing number sets `ec`.
        if (ec != std::errc() || p != s.data() + s.size()) return false;
        out = v;
        return true;
    }
    return false;
}

bool text_of(const json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

bool take_cloud_profile(storage::Profile& p, std::string_view text, bool keep_name_and_picture) {
    const json j = parse_object(text);
    // This check comes before the first write. Past it, keys are taken one by one, so a profile
    // can end up with some values from the cloud and some of its own.
    if (!j.is_object()) return false;
    (void)number_of(j, "timestamp", p.timestamp);
    if (!keep_name_and_picture) {
        (void)text_of(j, "nickname", p.nickname);
        (void)text_of(j, "imageUrl", p.imageUrl);
    }
    (void)number_of(j, "coin", p.coin);
    (void)number_of(j, "trophy", p.trophy);
    (void)number_of(j, "prize", p.totalPrize);
    (void)number_of(j, "weeklyPrize", p.weeklyPrize);
    (void)number_of(j, "weeklyTrophy", p.weeklyTrophy);
    (void)text_of(j, "totalGame", p.totalGameString);
    (void)text_of(j, "totalGuess", p.totalGuessString);
    (void)text_of(j, "totalCompleted", p.totalCompletedString);
    (void)text_of(j, "totalWin", p.totalWinString);
    (void)text_of(j, "games", p.gameString);
    (void)number_of(j, "nextReward", p.nextRewardTime);
    (void)number_of(j, "winCounter", p.winCounter);
    // Needs the four statistics strings already taken above, because the split works on the
    // profile as it now stands.
    for (const std::string& line : storage::split_stats_strings(p))
        std::fprintf(stderr, "CLOUD: %s\n", line.c_str());
    return true;
}

std::int64_t cloud_timestamp(std::string_view text) {
    std::int64_t t = 0;
    const json j = parse_object(text);
    // An unreadable profile leaves 0, so profile_sync treats any device copy with a positive stamp
    // as newer.
    if (j.is_object()) (void)number_of(j, "timestamp", t);
    return t;
}

GraphAnswer read_graph_answer(std::string_view text) {
    GraphAnswer a;
    const json j = parse_object(text);
    if (!j.is_object()) return a;
    std::string name;
    if (!text_of(j, "name", name)) return a;
    // Without a space, find gives npos and substr keeps the whole name; "Beatrix Kiddo Smith"
    // becomes "Beatrix".
    a.first_name = name.substr(0, name.find(' '));
    const json* pic = &j;
    // Walks down picture, then data. `pic` points into `j` and copies nothing. A missing level
    // costs only the picture address; the answer still counts as ok because it has a name.
    for (const char* key : {"picture", "data"}) {
        auto it = pic->find(key);
        if (it == pic->end() || !it->is_object()) {
            pic = nullptr;
            break;
        }
        pic = &*it;
    }
    if (pic) (void)text_of(*pic, "url", a.picture_url);
    a.ok = true;
    return a;
}

// ---- user_auth

std::string UserAuth::uid() const {
    const GameState& gs = rt().state<GameState>();
    // Having no cloud client looks the same as having no signed-in user, and callers test only for
    // an empty id.
    return gs.cloud ? gs.cloud->user_id() : std::string();
}

bool UserAuth::on_loading() const {
    return rt().screen() == k_loading;
}

void UserAuth::message(std::string_view text) {
    // The loading screen gets no dialog from here, so callers can report an outcome without
    // checking which screen is up.
    if (!on_loading()) ui::raise_message(rt(), std::string(text), ui::INFO_MESSAGE, -1);
}

void UserAuth::on_create() {
    // The baseline for profile_sync, which spots an account switch on the settings screen by
    // comparing the current id with this one.
    oldUid = uid();
}

void UserAuth::facebook_signin() {
    GameState& gs = rt().state<GameState>();
    if (!gs.screens.facebook) {
        // No Facebook on this build: the sign-in fails as a refused login would.
        failure_fallback();
        message(ui::k_msg_facebook_sign_in_failed);
        return;
    }
    if (gs.screens.facebook->status() == net::k_facebook_processing) return;
    gs.screens.facebook->login({"public_profile"});
}

void UserAuth::on_timer(int n) {
    if (n == 0) identity_step();
    if (n == 2) credential_step();
}

void UserAuth::credential_step() {
    GameState& gs = rt().state<GameState>();
    if (!gs.cloud || !gs.screens.facebook) return;
    // on_async runs timer 2 after every login result without looking at its outcome. This check is
    // what stops a login that was not authorised.
    if (gs.screens.facebook->status() != net::k_facebook_authorised) return;
    const std::string token = gs.screens.facebook->access_token();
    // A signed-in user is linked and so keeps its id. When the link is refused because the account
    // belongs to someone else, on_async signs out and runs this step again; the id is then empty
    // and the other branch signs in as that user.
    if (!uid().empty())
        gs.cloud->link_facebook(token);
    else
        gs.cloud->sign_in_with_facebook(token);
}

void UserAuth::identity_step() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    gs.settings.uid = uid();
    if (gs.storage) (void)gs.storage->settings.write_uid(gs.settings.uid);
    load_stored_profile(r);
    // Follows the load so that the Facebook name and picture stand over the stored ones.
    // profile_sync then keeps them by asking take_cloud_profile to leave both fields alone.
    if (gs.settings.facebookSignIn == 1) {
        gs.profile.nickname = gs.screens.fbNickname;
        gs.profile.imageUrl = gs.screens.fbImageUrl;
    }
    // Stays null on the settings screen, where the same step runs but there is no start-up to move
    // on.
    LoadingController* loading = on_loading() ? r.find_first<LoadingController>() : nullptr;
    if (loading) loading->reach(50);
    // The answer arrives in on_async as a k_db_exists result. With no network, or no system
    // service to ask, start-up goes on with the stored profile.
    if (r.services().system && r.services().system->network_connected())
        online::user_exists(gs, gs.settings.uid);
    else if (loading)
        loading->run_timer(0);
}

void UserAuth::failure_fallback() {
    load_stored_profile(rt());
    if (on_loading())
        if (auto* loading = rt().find_first<LoadingController>()) loading->run_timer(0);
}

bool UserAuth::must_wait_for_cloud() const {
    const GameState& gs = rt().state<GameState>();
    // The order matters: the clock is tested before it is dereferenced. A missing clock counts as
    // never synchronised.
    return on_loading() && (gs.settings.uid.empty() || !gs.clock ||
                            storage::never_synchronised(gs.profile, *gs.clock));
}

void UserAuth::step_failed(Retry what) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // The failure fallback's load, which also tells whether this player has been synchronised
    // (a start without a user id has no profile of its own to load).
    if (!gs.settings.uid.empty()) load_stored_profile(r);
    // Away from the loading screen this is always taken, so a failure on the settings screen
    // schedules no retry.
    if (!must_wait_for_cloud()) {
        if (on_loading())
            if (auto* loading = r.find_first<LoadingController>()) loading->run_timer(0);
        return;
    }
    // Only one retry is held at a time, and a later failure replaces it. on_step carries it out
    // once the time has come, or at its next call if there is no clock.
    m_retry = what;
    m_retry_at_ms = (gs.clock ? gs.clock->now_ms() : 0) + m_backoff.next_delay_ms();
    if (auto* loading = r.find_first<LoadingController>()) loading->first_start_message_once();
}

void UserAuth::on_step() {
    if (m_retry == Retry::none) return;
    GameState& gs = rt().state<GameState>();
    if (gs.clock && gs.clock->now_ms() < m_retry_at_ms) return;
    const Retry what = m_retry;
    // Cleared before the request goes out, so that a failure reported during the call can set a
    // new retry without it being wiped here.
    m_retry = Retry::none;
    if (what == Retry::user_check) {
        online::user_exists(gs, gs.settings.uid);
    } else if (auto* loading = rt().find_first<LoadingController>()) {
        // This is the loading controller's own timer 1, not one of this class; on_timer here acts
        // only on 0 and 2.
        loading->run_timer(1);
    }
}

void UserAuth::profile_sync(const std::string& cloud_json) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // Strictly newer, so equal stamps go to the cloud. With a device stamp 60 seconds ahead, the
    // device's profile is sent up and nothing is taken down.
    if (gs.profile.timestamp > cloud_timestamp(cloud_json)) {
        online::update_user(gs);  // its confirmation continues start-up
        return;
    }
    // Read before the cloud values overwrite it, since count_coins needs the totals from both
    // sides of the change.
    const std::int64_t before = gs.profile.coin;
    (void)take_cloud_profile(gs.profile, cloud_json, gs.settings.facebookSignIn == 1);
    if (gs.storage) (void)gs.storage->profiles.save_user_profile(gs.profile);
    (void)rewards::count_coins(r, before, gs.profile.coin);
    // The profile now belongs to another user, so the game list must follow. Updating oldUid
    // afterwards keeps the next sync of the same user from switching again.
    if (r.screen() == k_settings && uid() != oldUid) {
        if (gs.storage)
            m_switched.read(
                gs, gs.storage->games.switch_user_games(gs.games, uid(), gs.profile.gameString));
        oldUid = uid();
    } else if (on_loading()) {
        if (auto* loading = r.find_first<LoadingController>()) loading->run_timer(0);
    }
}

void UserAuth::on_async(const engine::AsyncResult& res) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // The reader for switched games sees results first, but only while it waits for one; whatever
    // it doesn't take goes on to the checks below.
    if (m_switched.waiting() && m_switched.take(gs, res)) return;
    if (res.kind == net::k_auth) {
        const std::string op = res.field("op");
        if (op == net::k_auth_anonymous) {
            if (res.ok)
                run_timer(0);
            else
                step_failed(Retry::sign_in);
        } else if (op == net::k_auth_facebook || op == net::k_auth_link) {
            // The identity step isn't run here. It waits for the Graph answer further down, so
            // that the name and picture are known before the profile is put together.
            if (res.ok) {
                gs.settings.facebookSignIn = 1;
                if (gs.storage) (void)gs.storage->settings.write_facebook(1);
                if (gs.screens.facebook)
                    gs.screens.facebook->graph_request(net::k_graph_me_request);
                message(ui::k_msg_facebook_sign_in_ok);
            } else if (op == net::k_auth_facebook) {
                step_failed(Retry::sign_in);
                message(ui::k_msg_facebook_sign_in_failed);
            } else if (res.field("error") == k_already_linked) {
                // The account belongs to another user: become that user.
                if (gs.cloud) gs.cloud->sign_out();
                run_timer(2);
            } else {
                // Any other failure (no answer, a refused token) keeps the signed-in user:
                // signing an anonymous user out would lose it for good.
                message(ui::k_msg_facebook_sign_in_failed);
            }
        } else if (op == net::k_auth_unlink) {
            gs.settings.facebookSignIn = 0;
            if (gs.storage) (void)gs.storage->settings.write_facebook(0);
            // A successful unlink keeps the same user and shows nothing. A failed one leaves that
            // user altogether: sign out, go back to the chosen avatar's index as the picture, and
            // ask for an anonymous user.
            if (!res.ok) {
                if (gs.cloud) gs.cloud->sign_out();
                message(ui::k_msg_facebook_sign_out_ok);
                gs.profile.imageUrl = std::to_string(gs.settings.oriAvatarIndex);
                if (gs.cloud) gs.cloud->sign_in_anonymously();
            }
        }
        return;
    }
    if (res.kind == net::k_facebook_login) {
        run_timer(2);
        return;
    }
    if (res.kind == net::k_graph) {
        if (res.path != net::k_graph_me_request) return;
        // A failed request and an answer without a name both end up as not ok, and take the same
        // way out.
        const GraphAnswer a = res.ok ? read_graph_answer(res.data) : GraphAnswer{};
        if (!a.ok) {
            step_failed(Retry::sign_in);
            return;
        }
        gs.screens.fbNickname = clip_name(a.first_name);
        gs.screens.fbImageUrl = a.picture_url;
        run_timer(0);
        return;
    }
    const std::string me = uid();
    // The rest concerns the signed-in user's node. A non-empty id also proves that gs.cloud is
    // set, which the read below relies on. Comparing paths drops answers meant for a previous
    // user.
    if (me.empty()) return;
    const std::string user = online::user_path(me), profile = online::profile_path(me);
    if (res.kind == net::k_db_exists && res.path == user) {
        // Only an answer that says the node is absent makes a new user: a check that failed
        // (no answer, 5xx, refused) says nothing, and a new node would replace the profile.
        if (!res.field("error").empty()) {
            step_failed(Retry::user_check);
            return;
        }
        if (on_loading())
            if (auto* loading = r.find_first<LoadingController>()) loading->reach(80);
        // With errors already handled, a result that isn't ok means the node is absent. The new
        // node's write answer then moves start-up on through the last branch.
        if (res.ok)
            gs.cloud->read(profile);
        else
            online::create_user(gs);
        return;
    }
    if (res.kind == net::k_db_read && res.path == profile) {
        if (res.ok)
            profile_sync(res.data);
        else
            step_failed(Retry::user_check);
        return;
    }
    // The outbox answers a write once the cloud took it or refused it for good; either way
    // start-up goes on (a refusal is logged by the outbox).
    if (res.kind == net::k_db_write && (res.path == user || res.path == profile)) {
        if (on_loading())
            if (auto* loading = r.find_first<LoadingController>()) loading->run_timer(0);
    }
}

// ---- the Facebook button

FacebookButton::FacebookButton(float base)
    : ScreenButton("facebook_signin_button", Options{base, 0, false, false, true}) {
    // The 0.8 divided out here is the one add_sign_in puts into the scale, so the two must change
    // together.
    set_hit_rect(440, ui::k_min_touch / 0.8f);  // drawn 100 tall at 0.8
    depth = -30;
}

std::string FacebookButton::label() const {
    return rt().state<GameState>().settings.facebookSignIn == 1 ? "Facebook Sign Out"
                                                                : "Facebook Sign In";
}

void FacebookButton::on_draw(engine::DrawList& dl) {
    ui::draw_button(dl, x, y, 440, 100, scale, ui::ButtonStyle::blue, label(), held());
}

void FacebookButton::act() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // A missing system service counts as connected here, unlike in identity_step, which treats it
    // as offline.
    if (r.services().system && !r.services().system->network_connected()) {
        ui::raise_message(r, std::string(ui::k_msg_unable_to_connect), ui::INFO_MESSAGE, -1);
        return;
    }
    auto* auth = r.find_first<UserAuth>();
    if (gs.settings.facebookSignIn != 1) {
        if (auth) auth->facebook_signin();
    } else if (gs.cloud) {
        // The flag and the label change only when the unlink result reaches on_async, so the
        // button still reads "Facebook Sign Out" until then.
        gs.cloud->unlink_facebook();
    }
}

void add_sign_in(engine::Runtime& rt, float x, float y) {
    // The button looks this controller up when pressed; without it, a press to sign in does
    // nothing.
    rt.create<UserAuth>(0, 0);
    rt.create<FacebookButton>(x, y, 0.8f * static_cast<float>(rt.metrics().adjustedScale));
}

}  // namespace tavrik::screens
