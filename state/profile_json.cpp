// The profile record as the cloud's profile node: one key per stored field, typed as the
// other devices and the matchmaking side read it.
#include <nlohmann/json.hpp>

#include "state/game_state.h"

namespace tavrik {

namespace {

nlohmann::ordered_json profile_node(const storage::Profile& p) {
    nlohmann::ordered_json j;
    j["timestamp"] = p.timestamp;
    j["nickname"] = p.nickname;
    j["imageUrl"] = p.imageUrl;
    j["trophy"] = p.trophy;
    j["coin"] = p.coin;
    j["prize"] = p.totalPrize;
    j["weeklyTrophy"] = p.weeklyTrophy;
    j["weeklyPrize"] = p.weeklyPrize;
    j["totalGame"] = p.totalGameString;
    j["totalGuess"] = p.totalGuessString;
    j["totalCompleted"] = p.totalCompletedString;
    j["totalWin"] = p.totalWinString;
    j["games"] = p.gameString;
    j["nextReward"] = p.nextRewardTime;
    j["winCounter"] = p.winCounter;
    return j;
}

}  // namespace

std::string profile_node_json(const storage::Profile& profile) {
    // A name typed on a device may hold bytes that are not UTF-8; they go out replaced
    // rather than failing the whole write.
    return profile_node(profile).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string profile_json_members(const storage::Profile& profile) {
    const std::string text = profile_node_json(profile);
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

}  // namespace tavrik
