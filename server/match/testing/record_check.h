// record_disagreements: whether the players' records (players/{uid}/{gameId}) and the waiting
// list, the games and the ended games of a tree say the same thing, both ways.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tavrik::server::match::testing {

// One line per disagreement, "" when there is none. `tree` is the whole tree.
std::string record_disagreements(const nlohmann::json& tree);

}  // namespace tavrik::server::match::testing
