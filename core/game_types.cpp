// Categories, type names, game ids, host keys and epoch time.
#include "core/game_types.h"

#include <string>

#include "base/text.h"

namespace tavrik::core {

// Turns a game's type and code length into category text, table indices and display names, builds
// and inspects game ids, and reads the clock in whole seconds. The table lookups and the parser
// check type and length first, while category() and game_list_label() format what they are given
// without rejecting it. The p1 or p2 answers rest purely on whether a uid occurs in the id, so
// appending a rematch number never changes a host.
std::string category(int gameType, int colorNum) {
    return cat(gameType, '_', colorNum);
}

int category_index(int gameType, int colorNum) {
    if (!is_valid_type(gameType) || !is_valid_length(colorNum)) return -1;
    // Five lengths per type leave no gaps or overlaps: type 2 with length 6 gives 2 * 5 + 2 = 12.
    return gameType * 5 + challenge_index(colorNum);
}

Result<Category> parse_category(std::string_view text) {
    if (text.size() != 3 || text[1] != '_' || text[0] < '0' || text[0] > '9' || text[2] < '0' ||
        text[2] > '9') {
        return make_error(ErrorKind::parse, cat("category is not type_length: \"", text, '"'));
    }
    Category c{text[0] - '0', text[2] - '0'};
    // Well-formed text with values out of range, such as "3_4", fails here as invalid, not as a
    // parse error.
    if (!is_valid_type(c.gameType) || !is_valid_length(c.colorNum)) {
        return make_error(ErrorKind::invalid, cat("unknown category \"", text, '"'));
    }
    return c;
}

namespace {

struct TypeNames {
    std::string_view name;   // the game list's word
    std::string_view title;  // the game info dialog's name
};
constexpr TypeNames k_type_names[] = {
    {"Classic", "1-Player Classic"},
    {"Common", "2-Player Common"},
    {"X-Change", "2-Player X-change"},
};

}  // namespace

std::string_view type_name(int gameType) {
    return is_valid_type(gameType) ? k_type_names[gameType].name : "";
}

std::string_view type_title(int gameType) {
    return is_valid_type(gameType) ? k_type_names[gameType].title : "";
}

std::string game_list_label(int gameType, int colorNum) {
    return cat(colorNum, "-Color ", type_name(gameType));
}

std::string make_classic_game_id(std::string_view uid, std::int64_t created_ms) {
    return cat(uid, created_ms);
}

std::string make_rematch_game_id(std::string_view previous_id, int rematch_number) {
    return cat(previous_id, '_', rematch_number);
}

int is_p1_host(std::string_view gameId, std::string_view uid) {
    return gameId.find(uid) != std::string_view::npos ? 1 : 0;
}

std::string_view get_player_key(std::string_view gameId, std::string_view uid) {
    return is_p1_host(gameId, uid) ? k_host_key : k_client_key;
}

std::string_view get_opponent_key(std::string_view gameId, std::string_view opponentUid) {
    return is_p1_host(gameId, opponentUid) ? k_host_key : k_client_key;
}

std::int64_t get_epoch_time(const Clock& clock, std::int64_t seconds) {
    const std::int64_t now = clock.now_ms();
    // Floor division, so times before 1970 (only ever in tests) also land on a whole second.
    std::int64_t whole_seconds = now / 1000;
    // Integer division truncates toward zero: -1500 gives -1 with remainder -500, so one more is
    // taken off to reach -2.
    if (now % 1000 < 0) --whole_seconds;
    return (whole_seconds + seconds) * 1000;
}

}  // namespace tavrik::core
