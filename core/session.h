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

// One player's side of the game in play: the code it must break, its guesses as the stored
// progress string and as rows with their key pegs, its seconds of play and its state. The
// session holds two, `own` and `opponent`; docs/ARCHITECTURE.md maps the game's field names
// (puzzle1, guessNum2, ...) to them.
struct Side {
    std::string code;                    // puzzle1 / puzzle2: the code to break, as text
    std::string progress;                // progress1 / progress2
    std::int64_t time = 0;               // time1 / time2: seconds of play
    SideState state = SideState::fresh;  // gameState / gameState2
    // guessNum: the own current row (guesses already scored); guessNum2: the opponent's
    // number of guesses.
    int rows = 0;
    Pegs code_pegs = filled_pegs(-1);             // puzzleArray / puzzleArray2
    GuessTable guesses = filled_guess_table(-1);  // guessArray / guessArray2; [0][0] == -1: none
    HintRow black{};                              // blackHint / blackHint2
    HintRow white{};                              // whiteHint / whiteHint2

    bool operator==(const Side&) const = default;
};

// The session record. The game's own field names, except each player's side, which is a Side:
// `own` the local player's (the fields ending in 1), `opponent` the opponent's (ending in 2).
// A plain value: copy it, compare it whole.
struct Session {
    // The game.
    std::string gameId;
    int gameType = k_type_classic;
    int colorNum = 4;    // code length 4..8
    int totalColor = 6;  // get_total_color(colorNum)
    int maxGuess = 12;   // get_max_guess(colorNum)
    std::int64_t gameExpiry = k_never_expires;
    int gameOn = 0;     // both players present
    int rematch = 0;    // rematch number
    int isRematch = 0;  // the next matchmaking request is a rematch of this game
    std::string p1;     // own uid
    std::string p2;     // opponent's uid
    std::string opponentName;
    std::string opponentPhotoUrl;
    int opponentTrophy = 1000;

    Side own;
    Side opponent;

    // Working fields of the game screen.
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
