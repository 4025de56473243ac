// Session: the game in play, loading it from the game list, starting one, and if it is playable.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/game_record.h"
#include "core/game_types.h"
#include "core/random.h"

namespace tavrik::core {

using GuessTable = std::array<Pegs, k_max_rows>;  // [row][position]
using HintRow = std::array<int, k_max_rows>;      // one count per row

constexpr GuessTable filled_guess_table(int value) {
    GuessTable t{};
    for (Pegs& row : t) row = filled_pegs(value);
    return t;
}

// The session record. Field names are the game's own; fields ending in 1 hold the local player's
// side, fields ending in 2 the opponent's. A plain value: copy it, compare it whole.
struct Session {
    // The game.
    std::string gameId;
    int gameType = k_type_classic;
    int colorNum = 4;    // code length 4..8
    int totalColor = 6;  // get_total_color(colorNum)
    int maxGuess = 12;   // get_max_guess(colorNum)
    std::int64_t gameExpiry = k_never_expires;
    int gameOn = 0;       // both players present
    int rematch = 0;      // rematch number
    int isRematch = 0;    // the next matchmaking request is a rematch of this game
    std::string p1;       // own uid
    std::string p2;       // opponent's uid
    std::string puzzle1;  // code the local player must break
    std::string puzzle2;  // code the opponent must break
    std::string progress1;
    std::string progress2;
    std::int64_t time1 = 0;  // seconds of play
    std::int64_t time2 = 0;
    int gameState = k_state_new;
    int gameState2 = k_state_new;
    std::string opponentName;
    std::string opponentPhotoUrl;
    int opponentTrophy = 1000;

    // Working fields of the game screen.
    Pegs puzzleArray = filled_pegs(-1);
    Pegs puzzleArray2 = filled_pegs(-1);
    GuessTable guessArray = filled_guess_table(-1);  // [0][0] == -1: no stored guess
    GuessTable guessArray2 = filled_guess_table(-1);
    HintRow blackHint{};
    HintRow whiteHint{};
    HintRow blackHint2{};
    HintRow whiteHint2{};
    int guessNum = 0;   // own current row = guesses already scored
    int guessNum2 = 0;  // opponent's number of guesses
    int submitReady = 0;
    int showPuzzle = 0;
    int justLoaded = 0;
    int gamePaid = 0;
    int pressed = 0;
    int game_clickable = 1;  // no dialog is open

    bool operator==(const Session&) const = default;
};

// `side` of load_game.
inline constexpr int k_side_both = 0;
inline constexpr int k_side_own = 1;
inline constexpr int k_side_opponent = 2;

// Result codes of load_game.
inline constexpr int k_load_not_found = -1;  // no such game; the session is unchanged
inline constexpr int k_load_waiting = 0;     // the game still waits for an opponent
inline constexpr int k_load_loaded = 1;
inline constexpr int k_load_expired = 2;  // the game waited for an opponent and has expired
inline constexpr int k_load_damaged = 3;  // the stored game cannot be played (see below)

inline constexpr std::string_view k_waiting_message = "Waiting for opponent...";

struct LoadGameResult {
    int code = k_load_not_found;
    // A short system message the caller shows ("Waiting for opponent..."), or "".
    std::string message;
    // What was wrong with the stored record, one line each, for the log; empty when it was clean.
    std::vector<std::string> problems;

    bool operator==(const LoadGameResult&) const = default;
};

// Copies the game with exactly this id from the game list into the session: side 0 both sides,
// 1 the local side only, 2 the opponent's side only; then builds the guess and code arrays of the
// loaded sides unless the game waits for an opponent.
//
// Stored records come from files and other devices, so nothing in them is trusted:
// - a type outside 0..2, a length outside 4..8, or (for a loaded side of a game that is on) a code
//   to break that does not read as a code of that length and colours gives k_load_damaged, and
//   the session is left unchanged, as for an unknown id;
// - a damaged progress string loads the valid guesses before the first bad one (at most
//   maxGuess) and the session's progress text becomes exactly those guesses, so the guess count,
//   the arrays and later appends agree; the stored record itself is not touched;
// - numeric garbage reads as 0.
// Each such repair is listed in `problems`. The arrays are never written out of bounds.
LoadGameResult load_game(Session& session, const GameTable& table, std::string_view id, int side,
                         const Clock& clock);

// 0 when the local side is finished (2, 6, 7) or a two-player game has expired; otherwise 1.
int is_game_clickable(const Session& session, const Clock& clock);

// Makes the session a new Classic game of `colorNum` pegs for player `uid`: id uid + epoch time,
// a newly generated code, states 0 and 2, never expires, no guesses.
void start_classic_session(Session& session, std::string_view uid, int colorNum, const Clock& clock,
                           Random& random);

// Prepares the session for asking for a two-player game: length, colours, the placeholder id
// "-2", and for Common a generated code in both puzzle fields; the rest arrives with the match.
void start_two_player_session(Session& session, int gameType, int colorNum, Random& random);

}  // namespace tavrik::core
