// Expiry reminders: a push to each player whose side of a game is still unfinished an hour
// before the game expires, once per game and side. The sweeper marks the side in the game node
// ("reminded/{p1|p2}") with a conditional write before it sends, so two sweepers never both
// send, and a sweep that fails to mark sends nothing (the next one tries again).
//
// The message has no "game" key: the game reads a push with one as a match answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_types.h"
#include "server/match/game_node.h"

namespace tavrik::server::match {

inline constexpr std::int64_t k_remind_before_ms = 3'600'000;
inline constexpr std::string_view k_reminded = "reminded";  // the sweeper's mark in the node

// The sides ("p1", "p2") of an undecided game node due a reminder at `now_ms`: the game
// expires within `before_ms` (the hour by default) and has not yet, the side has a player, has
// not finished and has not been reminded. None when `before_ms` is 0.
std::vector<std::string> sides_to_remind(const Json& node, core::Category category,
                                         std::int64_t now_ms,
                                         std::int64_t before_ms = k_remind_before_ms);

// The push data for the player of side `key`: {"reminder": game id, "category", "message"},
// every value a string.
Json reminder_push(core::Category category, const std::string& id, const Json& node,
                   const std::string& key);

}  // namespace tavrik::server::match
