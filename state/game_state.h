// GameState: the game's shared state, one value owned by the app and reached by every element
// through the runtime (Runtime::state<GameState>()), so tests can build as many as they like.
#pragma once

#include <memory>
#include <string>

#include "art/peg_art.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/session.h"
#include "state/screen_state.h"
#include "storage/storage.h"

namespace tavrik {

namespace ui {
class MessageEffects;
}
namespace net {
class CloudClient;
}
namespace rewards {
class Bank;
}

struct GameState {
    // Made and unmade in game_state.cpp: the members' own constructors are many, and each file
    // that makes a GameState (every screen test) compiled them all again.
    GameState();
    ~GameState();
    GameState(const GameState&);
    GameState& operator=(const GameState&);

    // The game in play and its working fields, `game_clickable` among them.
    core::Session session;

    // Settings read from the settings file ("sound": effects play only while it is 1;
    // "colorBlind": 1 draws a distinct mark on every peg colour).
    storage::Settings settings;
    // The configuration with its fee and prize tables, and the stored game list.
    storage::Config config;
    storage::GameList games;
    // The player's profile: coins, prizes, trophies, the chests' fields and the statistics.
    storage::Profile profile;
    // The stores behind the fields above, owned by the app; null in tests that need none.
    storage::Storage* storage = nullptr;

    // Where wall-clock time and randomness come from; tests swap in fakes.
    const core::Clock* clock = nullptr;
    core::Random random{0};

    // Ids of the peg art in the runtime's image bank.
    art::PegArt art;

    // What dismissing a MATCH_CREATED or CHALLENGE_EXPIRED message does to the coins, the
    // profile and the game list (ui/dialog_hooks.h). Not owned; installed by the app once those
    // stores exist. Null: those messages only navigate.
    ui::MessageEffects* message_effects = nullptr;

    // The one cloud client of the run (from --cloud or the build's address). Not owned; null
    // in tests and runs without a cloud, where every cloud call does nothing.
    net::CloudClient* cloud = nullptr;
    // The bank that plays rewarded videos and pays them (the menu's bank button uses it);
    // whoever loads the profile calls its recover() afterwards, so a payout that a run cut
    // short is settled once. Not owned; null in tests and runs without one.
    rewards::Bank* bank = nullptr;

    // What the screens share: `prevRoom`, the Facebook fields, the identity token, the seed.
    ScreenState screens;

    // Command-line choices of this run.
    std::string data_dir;
    std::string cloud_url;
    // The matchmaking endpoint's address (the cloud's, unless a test points elsewhere).
    std::string match_url;
};

// The session's fields by their names, as JSON object members without the braces
// ("gameId":"...","colorNum":4,...), for the headless runner's state line.
std::string session_json_members(const core::Session& session);

// The profile as the cloud's profile node holds it: its fifteen keys with their JSON types
// ("timestamp", "nickname", "imageUrl", "trophy", "coin", "prize", "weeklyTrophy",
// "weeklyPrize", "totalGame", "totalGuess", "totalCompleted", "totalWin", "games",
// "nextReward", "winCounter"), as a JSON object's text.
std::string profile_node_json(const storage::Profile& profile);
// The same members without the braces, for the headless runner's state line.
std::string profile_json_members(const storage::Profile& profile);

}  // namespace tavrik
