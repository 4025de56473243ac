// Writers, readers and analytics events of the game's cloud tree.
#include "online/cloud_db.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core/game_types.h"
#include "core/number.h"

namespace tavrik::online {

namespace {

using nlohmann::json;

// A path part that the tree takes as exactly one key. Ids come from files and other
// devices: an empty one or one with "/" would address a different node.
bool is_key(std::string_view part) {
    return !part.empty() && part.find('/') == std::string_view::npos;
}

// The client to send on, or null when there is none or a part is not one key (logged).
net::CloudClient* client_for(GameState& gs, const char* what,
                             std::initializer_list<std::string_view> parts) {
    // A missing client is passed over silently, while a bad path part below is logged. Callers get
    // null in both cases and turn it into request id 0.
    if (!gs.cloud) return nullptr;
    // Stops at the first bad part, so a call logs at most one line however many of its parts are
    // wrong.
    for (std::string_view part : parts) {
        if (!is_key(part)) {
            // A string_view need not end in a zero byte, so its length is passed as the precision,
            // which printf takes as an int.
            std::fprintf(stderr, "CLOUD: %s not sent: the path part \"%.*s\" is not one key\n",
                         what, static_cast<int>(part.size()), part.data());
            return nullptr;
        }
    }
    return gs.cloud;
}

// Puts a slash between parts but none at either end: "users", "u1" and "profile" become
// "users/u1/profile". It checks nothing itself, so the writers and readers pass their variable
// parts through client_for first.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::string dump(const json& j) {
    // Writes compact JSON. The replace handler puts the Unicode replacement character in place of
    // invalid UTF-8, where the default handler would throw, so a damaged name can't stop a write.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string user_path(std::string_view uid) {
    return join({"users", uid});
}
std::string profile_path(std::string_view uid) {
    return join({"users", uid, "profile"});
}
std::string game_path(std::string_view category, std::string_view gameId) {
    return join({k_games_root, category, gameId});
}
std::string ended_game_path(std::string_view gameId) {
    return join({"ended_games", gameId});
}

net::RequestId create_user(GameState& gs) {
    const std::string& uid = gs.settings.uid;
    net::CloudClient* cloud = client_for(gs, "create_user", {uid});
    if (!cloud || !gs.clock) return 0;
    // Works on a copy, so the resets below touch only what is sent. Fields not reset here, such as
    // the nickname, go to the cloud as the state holds them.
    storage::Profile fresh = gs.profile;
    fresh.timestamp = core::get_epoch_time(*gs.clock, 0);
    fresh.imageUrl.clear();
    fresh.trophy = gs.config.initTrophy;
    fresh.coin = gs.config.initCoin;
    fresh.totalPrize = 0;
    fresh.weeklyTrophy = 0;
    fresh.weeklyPrize = 0;
    fresh.gameString.clear();
    // The duration is in hours and is multiplied by 3600 to give seconds: 24 hours become an
    // offset of 86400.
    fresh.nextRewardTime = core::get_epoch_time(*gs.clock, gs.config.timeRewardDuration * 3600);
    fresh.winCounter = 0;
    json node = json::object();
    // profile_node_json returns text. It is parsed back so that the profile nests as an object;
    // assigned directly it would be stored as one long string.
    node["profile"] = json::parse(profile_node_json(fresh));
    node["match"] = "";
    return cloud->write_node(user_path(uid), dump(node));
}

// Takes the later of the clock's time and the old timestamp plus 1000. With 10000 stored, a clock
// at 9000 gives 11000 and a clock at 15000 gives 15000, so the timestamp moves forward even when
// the clock has gone back. Without a uid or a clock the profile is left alone.
void stamp_profile(GameState& gs) {
    if (gs.settings.uid.empty() || !gs.clock) return;
    // Newer than the copy the profile was last synchronised with: the cloud keeps the newer of
    // two profiles and refuses an older one, so a device whose clock is behind another one's
    // still writes after taking that one's copy; and newer than this device's last change, so
    // a change made in the same second as the copy the cloud holds is not taken for it.
    gs.profile.timestamp =
        std::max(core::get_epoch_time(*gs.clock, 0), gs.profile.timestamp + 1000);
}

net::RequestId update_user(GameState& gs, bool stamp) {
    const std::string& uid = gs.settings.uid;
    // Before the first sign-in there is no user node to write; the next change writes it.
    if (uid.empty()) return 0;
    net::CloudClient* cloud = client_for(gs, "update_user", {uid});
    if (!cloud || !gs.clock) return 0;
    // Stamped only after the checks, so a call that returns 0 leaves the timestamp as it was, and
    // before the profile is turned into text, so the copy sent carries the new one.
    if (stamp) stamp_profile(gs);
    return cloud->write_node(profile_path(uid), profile_node_json(gs.profile));
}

PlayerSide own_side(const GameState& gs) {
    const core::Session& s = gs.session;
    // The values are matched to PlayerSide's fields by position. Several neighbours are strings,
    // so reordering the fields there would still compile and quietly swap, say, the name and the
    // photo; change both together.
    return PlayerSide{s.p1,
                      s.own.code,
                      s.own.progress,
                      s.own.time,
                      core::state_code(s.own.state),
                      gs.profile.nickname,
                      gs.profile.imageUrl,
                      gs.profile.trophy};
}

net::RequestId update_p1(GameState& gs, std::string_view root, std::string_view category,
                         std::string_view gameId, const PlayerSide& side) {
    // The uid is checked along with the path parts although it is not itself in the path, since
    // the player key below is worked out from it.
    net::CloudClient* cloud = client_for(gs, "update_p1", {root, category, gameId, side.uid});
    if (!cloud) return 0;
    json node = json::object();
    node["uid"] = side.uid;
    node["puzzle"] = side.puzzle;
    node["progress"] = side.progress;
    node["time"] = side.time;
    node["status"] = side.status;
    node["name"] = side.name;
    node["photo"] = side.photo;
    node["trophy"] = side.trophy;
    const std::string_view key = core::get_player_key(gameId, side.uid);
    // Writes the whole player node, so a child that is not among the fields above does not survive
    // the write.
    return cloud->write_node(join({root, category, gameId, key}), dump(node));
}

std::string winner_text(std::string_view gameId, std::string_view uid, int outcome) {
    // Stays -1 for an outcome other than 0, 1 or 2, so an outcome of 5 seen by "u7" gives "-1_u7".
    int host_view = -1;
    if (outcome == 0 || outcome == 1 || outcome == 2) {
        host_view = outcome;
        // For the client, 3 - outcome swaps 1 and 2: its own win, 1, is stored as 2, the host's
        // loss. A draw has to be kept out of this, as 3 - 0 would give 3, which is no outcome.
        if (!core::is_p1_host(gameId, uid) && outcome != 0) host_view = 3 - outcome;
    }
    return std::to_string(host_view) + "_" + std::string(uid);
}

net::RequestId update_winner(GameState& gs, std::string_view root, std::string_view category,
                             std::string_view gameId, std::string_view uid, int outcome) {
    net::CloudClient* cloud = client_for(gs, "update_winner", {root, category, gameId, uid});
    if (!cloud) return 0;
    // The outcome is turned to the host's view before it is written, so a reader must turn it back
    // for the client. The uid after the underscore names the player whose outcome was passed in,
    // not necessarily the winner.
    return cloud->write_text(join({root, category, gameId, "winner"}),
                             winner_text(gameId, uid, outcome));
}

net::RequestId trigger_rematch(GameState& gs, std::string_view category, std::string_view gameId,
                               std::string_view uid, std::string_view rematchCode) {
    net::CloudClient* cloud = client_for(gs, "trigger_rematch", {category, gameId, uid});
    if (!cloud) return 0;
    // Addresses a single child of the player's node, so the puzzle, progress and other fields that
    // update_p1 wrote stay in place.
    const std::string_view key = core::get_player_key(gameId, uid);
    return cloud->write_text(join({k_games_root, category, gameId, key, "rematchPuzzle"}),
                             rematchCode);
}

net::RequestId get_game_details(GameState& gs, std::string_view category, std::string_view gameId) {
    net::CloudClient* cloud = client_for(gs, "get_game_details", {category, gameId});
    // A watch stays open until remove_all_listeners, unlike the single read of
    // get_game_details_for_single on the same path.
    return cloud ? cloud->watch(game_path(category, gameId)) : 0;
}

net::RequestId get_game_details_for_single(GameState& gs, std::string_view category,
                                           std::string_view gameId) {
    net::CloudClient* cloud = client_for(gs, "get_game_details_for_single", {category, gameId});
    return cloud ? cloud->read(game_path(category, gameId)) : 0;
}

net::RequestId get_p2(GameState& gs, std::string_view category, std::string_view gameId,
                      std::string_view opponentUid) {
    net::CloudClient* cloud = client_for(gs, "get_p2", {category, gameId, opponentUid});
    if (!cloud) return 0;
    // Expects the opponent's uid, not the local player's; passing the wrong one could end in
    // watching the wrong side of the game.
    const std::string_view key = core::get_opponent_key(gameId, opponentUid);
    return cloud->watch(join({k_games_root, category, gameId, key}));
}

net::RequestId get_ended_game(GameState& gs, std::string_view gameId) {
    net::CloudClient* cloud = client_for(gs, "get_ended_game", {gameId});
    return cloud ? cloud->read(ended_game_path(gameId)) : 0;
}

net::RequestId user_exists(GameState& gs, std::string_view uid) {
    net::CloudClient* cloud = client_for(gs, "user_exists", {uid});
    return cloud ? cloud->exists(user_path(uid)) : 0;
}

net::RequestId game_exists(GameState& gs, std::string_view category, std::string_view gameId) {
    net::CloudClient* cloud = client_for(gs, "game_exists", {category, gameId});
    return cloud ? cloud->exists(game_path(category, gameId)) : 0;
}

std::string request_key(GameState& gs, std::string_view what) {
    // Sixteen hex digits for the 64 random bits plus the closing zero byte. The format pads with
    // zeros, so a value of 0x2a still fills all sixteen places.
    char random[17];
    std::snprintf(random, sizeof random, "%016llx",
                  static_cast<unsigned long long>(gs.random.next_u64()));
    // Without a clock the time part is 0, and the count and the random bits still tell the keys
    // apart.
    const std::int64_t now = gs.clock ? gs.clock->now_ms() : 0;
    // The count is raised on each call, so two keys made in the same millisecond differ:
    // "daily-1000-1-…" is followed by "daily-1000-2-…". Calling this again for a retry would
    // therefore make it look like a new request.
    return std::string(what) + "-" + std::to_string(now) + "-" +
           std::to_string(++gs.screens.requestKeys) + "-" + random;
}

void remove_all_listeners(GameState& gs) {
    // Ends the watches of get_game_details and get_p2 together; there is no way here to end just
    // one of them.
    if (gs.cloud) gs.cloud->remove_all_watches();
}

void log_game(GameState& gs, std::string_view category, double rematch) {
    // Events have no request id to return, so without a client the event is dropped and the caller
    // isn't told.
    if (!gs.cloud) return;
    gs.cloud->log_event("game", {{"category", std::string(category)}, {"rematch", rematch}});
}

void log_gameResult(GameState& gs, std::string_view category, std::int64_t guess,
                    std::int64_t time) {
    if (!gs.cloud) return;
    gs.cloud->log_event("gameResult",
                        {{"category", std::string(category)}, {"guess", guess}, {"time", time}});
}

void log_gameResult(GameState& gs, std::string_view category, std::string_view guess,
                    std::string_view time) {
    // Each text falls back to 0 on its own and the event is still logged: "12" and "abc" are sent
    // as guess 12 and time 0.
    log_gameResult(gs, category, core::parse_number(guess).value_or(0),
                   core::parse_number(time).value_or(0));
}

}  // namespace tavrik::online
