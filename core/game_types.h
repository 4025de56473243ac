// Game types and states, code lengths, categories, game ids, host keys and epoch time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/clock.h"

namespace tavrik::core {

// Game types (`gameType`, stored as "0", "1", "2").
inline constexpr int k_type_classic = 0;  // one player against a code made on the device
inline constexpr int k_type_common = 1;   // two players break the same generated code
inline constexpr int k_type_xchange = 2;  // each player breaks the code the other one set

// The state of one side of a game (`gameState`, `gameState2`). The values are the game's own
// codes, stored as "status1", "status2" and "status"; a stored code outside them is kept as it
// is read (is_valid_state says so), never mapped to another state.
enum class SideState : int {
    fresh = 0,
    playing = 1,
    broken = 2,           // a guess scored one black peg per position
    out_of_attempts = 6,  // the last row did not break the code
    quit = 7,
};

// The codes as stored numbers, for the game list, the cloud's player nodes and the server.
inline constexpr int k_state_new = static_cast<int>(SideState::fresh);
inline constexpr int k_state_playing = static_cast<int>(SideState::playing);
inline constexpr int k_state_broken = static_cast<int>(SideState::broken);
inline constexpr int k_state_out_of_attempts = static_cast<int>(SideState::out_of_attempts);
inline constexpr int k_state_quit = static_cast<int>(SideState::quit);

constexpr int state_code(SideState state) {
    return static_cast<int>(state);
}
constexpr SideState side_state(int code) {
    return static_cast<SideState>(code);
}

// Code lengths (`colorNum`), colours and rows.
inline constexpr int k_min_length = 4;
inline constexpr int k_max_length = 8;
inline constexpr int k_max_colours = 9;
inline constexpr int k_max_rows = 20;  // maxGuess of the longest code

inline constexpr std::int64_t k_never_expires = -1;          // `gameExpiry` of every Classic game
inline constexpr std::string_view k_pending_game_id = "-2";  // id while a match is being asked for
inline constexpr std::string_view k_host_key = "p1";
inline constexpr std::string_view k_client_key = "p2";

// One code or guess split into positions: colour indices, -1 for an empty hole, -2 for a hole a
// flying peg has claimed. Positions from `colorNum` on are unused.
using Pegs = std::array<int, k_max_length>;

constexpr Pegs filled_pegs(int value) {
    Pegs p{};
    for (int& v : p) v = value;
    return p;
}

constexpr bool is_valid_type(int gameType) {
    return gameType >= 0 && gameType <= 2;
}
constexpr bool is_valid_length(int colorNum) {
    return colorNum >= k_min_length && colorNum <= k_max_length;
}
constexpr bool is_valid_state(int state) {
    return state == k_state_new || state == k_state_playing || state == k_state_broken ||
           state == k_state_out_of_attempts || state == k_state_quit;
}
constexpr bool is_valid_state(SideState state) {
    return is_valid_state(state_code(state));
}
// A side is finished once it broke the code, ran out of attempts or quit.
constexpr bool is_finished(int state) {
    return state == k_state_broken || state == k_state_out_of_attempts || state == k_state_quit;
}
constexpr bool is_finished(SideState state) {
    return is_finished(state_code(state));
}

// Number of colours for a code length: 6, 7, 8, 9, 9 for lengths 4 to 8; 0 for any other length.
constexpr int get_total_color(int colorNum) {
    if (!is_valid_length(colorNum)) return 0;
    return colorNum >= 7 ? 9 : colorNum + 2;
}

// Attempts for a code length: 12 + 2 x (length - 4); 0 for any other length.
constexpr int get_max_guess(int colorNum) {
    return is_valid_length(colorNum) ? 12 + 2 * (colorNum - 4) : 0;
}

// The challenge index (length - 4) picks the title artwork and the fee and prize column.
constexpr int challenge_index(int colorNum) {
    return colorNum - k_min_length;
}

// "type_length", for example "2_6": the cloud folder and the matchmaking category.
std::string category(int gameType, int colorNum);

// type x 5 + length - 4, 0 to 14; -1 when the type or the length is out of range, so a bad
// stored value never indexes the fee, prize or statistics tables.
int category_index(int gameType, int colorNum);

struct Category {
    int gameType = 0;
    int colorNum = 4;
    bool operator==(const Category&) const = default;
};

// Reads "1_5"-style text strictly (one digit type 0..2, "_", one digit length 4..8).
Result<Category> parse_category(std::string_view text);

// "Classic", "Common", "X-Change"; "" for an unknown type.
std::string_view type_name(int gameType);
// The game info dialog's names: "1-Player Classic", "2-Player Common", "2-Player X-change".
std::string_view type_title(int gameType);
// The game list's label, for example "4-Color Classic".
std::string game_list_label(int gameType, int colorNum);

// A Classic game's id: the uid followed directly by the creation time in ms.
std::string make_classic_game_id(std::string_view uid, std::int64_t created_ms);
// A rematch's id: the previous id, "_", and the rematch number (previous rematch + 1).
std::string make_rematch_game_id(std::string_view previous_id, int rematch_number);

// 1 when the uid occurs anywhere in the game id (a plain substring test), else 0. The host of a
// game is therefore also the host of every rematch of it.
int is_p1_host(std::string_view gameId, std::string_view uid);
// "p1" when the local uid occurs in the id, else "p2": the cloud key of the local side.
std::string_view get_player_key(std::string_view gameId, std::string_view uid);
// "p1" when the opponent's uid occurs in the id, else "p2": the cloud key of the opponent's side.
std::string_view get_opponent_key(std::string_view gameId, std::string_view opponentUid);

// The current time plus `seconds`, in ms since 1970 UTC, always a whole number of seconds: the
// current time is cut to its second first, so two calls within one second agree.
std::int64_t get_epoch_time(const Clock& clock, std::int64_t seconds);

// A two-player game has expired when its expiry is earlier than get_epoch_time(0). -1 means
// never, as for every Classic game.
constexpr bool has_expired(std::int64_t gameExpiry, std::int64_t now_ms) {
    return gameExpiry != k_never_expires && gameExpiry < now_ms;
}

}  // namespace tavrik::core
