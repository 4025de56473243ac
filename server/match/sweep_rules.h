// When the sweeper acts on a game node, as judgements of the node alone: the parts the
// sweeper itself decides with, and game_due_ms, the time its index keeps for the node. Both
// use the same parts, so the index cannot come to wait past a time the sweeper would act at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/game_types.h"
#include "server/match/due_index.h"
#include "server/match/game_node.h"
#include "server/match/reminder.h"

namespace tavrik::server::match {

struct SweepOptions {
    // How long a game stays after the second side wrote its winner, and how long a one-sided
    // rematch request waits for the other side.
    std::int64_t rematch_window_ms = 600000;
    std::int64_t expiry_s = 86400;  // a rematch's life
    // How long before a game's expiry its unfinished players are reminded; 0 sends none.
    std::int64_t remind_before_ms = k_remind_before_ms;
};

// Who has written the winner text, by side, with the time it was first seen; players
// cannot write it (the rules let them write only their player nodes and the text).
inline constexpr std::string_view k_winner_written = "winnerWritten";

// Whether `text` is a rematch request a game of `category` can use: a code of the right
// length and colours for X-Change, any text for Common (the game writes "1").
bool usable_rematch_puzzle(core::Category category, const std::string& text);

// The side ("p1", "p2") whose uid ends the winner text, if it is one of the game's players.
std::optional<std::string> writer_key(const Json& node, const std::string& text);

// A request of one side that the other has not answered, and no rematch made yet.
bool pending_offer(const Json& node);

// Whether either side of the node asks for a rematch.
bool asks_rematch(const Json& node, core::Category category);

// From when a decided game is due to move to ended_games: just past its expiry, or
// `window_ms` after the later of the two winner writes once both are noted and no one-sided
// request waits. k_never_due when neither will come.
std::int64_t move_due_ms(const Json& node, std::int64_t window_ms);

// The earliest time from `now_ms` at which a sweep of `node` would act on it, as far as the
// node shows (`now_ms` itself when it would act now; k_never_due when only a write can give
// it something to do): an early rematch request, a reminder, the expiry that decides it, the
// marks of a decided game, a request to offer, withdraw or make, the move. `rematch_made`
// says the rematch the node's "next" names exists (in games/ or ended_games/), or that
// "next" names none that could be made; the node alone cannot show that.
std::int64_t game_due_ms(const Json& node, core::Category category, std::int64_t now_ms,
                         const SweepOptions& options, bool rematch_made);

}  // namespace tavrik::server::match
