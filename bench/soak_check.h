// Soak driver's checks of the tree: acknowledged guesses kept across a restart, and every
// game whole, in one place, with a winner that agrees with the rule, settled once per side.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/soak_player.h"

namespace tavrik::bench {

// games/ and ended_games/ as the administrator read them.
struct TreeView {
    Json games;
    Json ended;
    bool ok = false;
};

struct SurvivalReport {
    int sides = 0;  // player nodes with an acknowledged write
    int kept = 0;   // whose acknowledged guesses the tree holds (or more of them)
    int lost = 0;   // whose acknowledged guesses are not all there
    std::vector<std::string> examples;
};

// Each side of `acked` ("game/key" -> the player node acknowledged) against the tree: its
// progress must be a prefix of the stored one, in games/ or, once moved, in ended_games/.
SurvivalReport check_survival(const std::map<std::string, Json>& acked,
                              const std::map<std::string, std::string>& categories,
                              const TreeView& tree);

struct FinalReport {
    int games = 0;           // games the players took part in
    int lost = 0;            // in neither games/ nor ended_games/
    int in_both = 0;         // in games/ and ended_games/ at once
    int half_made = 0;       // a side missing or without its uid
    int unfinished = 0;      // a side still playing at the end, before the game's expiry
    int decided = 0;         // both sides finished
    int expired = 0;         // decided by its expiry with a side unfinished
    int wrong_winner = 0;    // a winner text or an ended winner the rule does not give
    int double_settled = 0;  // a player that settled one game more than once
    int strangers = 0;       // games in the tree that no player took part in
    int ended = 0;           // moved to ended_games/
    SurvivalReport guesses;  // every side's last acknowledged write against the tree
    std::vector<std::string> examples;
    bool clean() const {
        return lost == 0 && in_both == 0 && half_made == 0 && unfinished == 0 &&
               wrong_winner == 0 && double_settled == 0 && guesses.lost == 0;
    }
};

FinalReport check_final(const SoakWorld& world, const TreeView& tree, std::int64_t now_ms);

}  // namespace tavrik::bench
