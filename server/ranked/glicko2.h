// Glicko-2 (Glickman's published rating system): one player's rating, RD and volatility moved by
// the games of a rating period, and the RD an idle player's rating grows back towards. Pure
// functions of their inputs.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::server::ranked {

struct Rating {
    double rating = 1500;
    double rd = 350;
    double volatility = 0.06;
};

// The system's parameters, as the remote configuration gives them.
struct GlickoParameters {
    Rating initial;                  // a new player's
    double tau = 0.5;                // the system constant: how fast volatility moves
    std::int64_t period_s = 604800;  // the rating period an idle player's RD grows by
};

// One game of the period against `opponent` (as it stood before the period): `score` 1 a win,
// 0.5 a draw, 0 a loss.
struct GameResult {
    Rating opponent;
    double score = 0;
};

// The player's rating after a rating period with `games` (none: only the RD grows).
Rating rate(const Rating& player, const std::vector<GameResult>& games, double tau);

// The rating of a player idle for `periods` whole rating periods: its RD grown as by that many
// periods without games, never past `initial_rd`.
Rating after_idle(const Rating& player, std::int64_t periods, double initial_rd);

}  // namespace tavrik::server::ranked
