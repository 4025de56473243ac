// The game list store: the open games of one user in "game_" + uid + ".bin", and the game
// table built from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/game_record.h"
#include "core/session.h"
#include "platform/files/debug_log.h"
#include "platform/files/secure_map.h"

namespace tavrik::storage {

inline constexpr std::string_view k_game_list_key = "default";
inline constexpr std::string_view k_initial_game_file =
    "tavrik_game.dat";  // before the uid is known

// "game_" + uid + ".bin" (an id with characters that can't be in a file name is escaped).
std::string game_file_name(std::string_view uid);

// The game table of the session: the stored games in list order. Readers look at rows 0 to
// totalGames - 1 only.
struct GameList {
    std::string gameSaveFile = std::string(k_initial_game_file);
    core::GameTable data;
    int totalGames = 0;

    bool operator==(const GameList&) const = default;
};

// The columns of the game table, in their fixed order.
inline constexpr std::array<std::string_view, core::k_game_record_key_count> k_game_table_columns =
    {"id",      "type",    "color",    "status1",   "status2",   "gameExpiry", "p1",
     "p2",      "puzzle1", "puzzle2",  "progress1", "progress2", "time1",      "time2",
     "rematch", "gameOn",  "oppPhoto", "oppName",   "oppTrophy"};

// The cell of a row at a column (0 to 18) of k_game_table_columns.
const core::FieldValue& game_table_cell(const core::GameRecord& row, std::size_t column);

// The arguments of save_game, local side first. Numbers are stored as their decimal text.
struct SavedGame {
    std::string id;
    int type = 0;
    int color = 4;
    std::int64_t gameExpiry = -1;
    int rematch = 0;
    std::string p1, puzzle1, progress1;
    std::int64_t time1 = 0;
    int status1 = 0;
    std::string p2, puzzle2, progress2;
    std::int64_t time2 = 0;
    int status2 = 0;
    int gameOn = 0;
};

// The session's opponent fields that save_game stores as text.
struct OpponentInfo {
    std::string opponentPhotoUrl;
    std::string opponentName;
    std::int64_t opponentTrophy = 1000;
};

// save_game's arguments taken from the session, for the callers that save the game in play.
// Whether the list holds a game with exactly this id.
bool has_game(const GameList& list, std::string_view id);

SavedGame saved_game_of(const core::Session& session);
OpponentInfo opponent_of(const core::Session& session);

// The record save_game stores for these arguments.
core::GameRecord game_record_of(const SavedGame& game, const OpponentInfo& opponent);

// The cloud state of a game for update_game, local side first. `gameExpiry` is stored as
// given (the cloud's number); the times, states, gameOn and the opponent's trophies as text.
struct CloudGame {
    std::string id;
    core::FieldValue gameExpiry;
    std::string p1, puzzle1, progress1;
    std::int64_t time1 = 0;
    int status1 = 0;
    std::string p2, puzzle2, progress2;
    std::int64_t time2 = 0;
    int status2 = 0;
    int gameOn = 0;
    std::string oppName, oppPhoto;
    std::int64_t oppTrophy = 0;
};

// A cloud game to read for a switch of users: games / category / id.
struct GameRef {
    std::string category;
    std::string id;
    bool operator==(const GameRef&) const = default;
};

// Every changing operation reads the list from the file named by `gameSaveFile`, changes it,
// writes the whole file and rebuilds the table from the list written. A write that fails
// changes neither the file nor the table and is reported (and logged as "SAVE:"). A file
// that can't be read is kept aside by the file layer and counts as an empty list, so the
// next save starts a new list beside it rather than over it; a file that can't be opened
// for outside reasons (io) stops the operation before anything is written.
class GameListStore {
public:
    // `files` and `log` must outlive the store.
    GameListStore(files::SecureMapFiles& files, files::DebugLog& log);

    // `load_save_game()`: rebuilds `data` and `totalGames` from the file; no file, or one
    // that can't be read, gives an empty table.
    void load_save_game(GameList& list);

    // `save_game`: replaces the record with this id in place, or appends a new one.
    Status save_game(GameList& list, const SavedGame& game, const OpponentInfo& opponent);

    // `update_game`: the stored record with this id takes the cloud state, keeping its
    // "type", "color" and "rematch". An id not in the list changes and writes nothing.
    Status update_game(GameList& list, const CloudGame& game);

    // `update_game_photo`: sets the opponent's picture, name and trophies (stored as a
    // number) of the record with this id. An id not in the list changes and writes nothing.
    Status update_game_photo(GameList& list, std::string_view id, std::string_view oppPhoto,
                             std::string_view oppName, std::int64_t oppTrophy);

    // `update_progress`: `player` 1 sets the local side's puzzle, progress, time and status,
    // any other value the opponent's. 1 when the game was found and the file written, else 0.
    int update_progress(GameList& list, std::string_view id, int player, std::string_view puzzle,
                        std::string_view progress, std::int64_t time, int status);

    // `delete_game`: removes the record with this id; the followers move up. Deleting the
    // last record deletes the file and empties the table.
    Status delete_game(GameList& list, std::string_view id);

    // Puts a record back as it was kept elsewhere (the wallet keeps a fee's record with it):
    // appended when no record has its id, otherwise nothing is written.
    Status restore_game(GameList& list, const core::GameRecord& record);

    // `switch_user_games`: points `gameSaveFile` at the user `uid` just signed in. When that
    // user has a file here, only its Classic games are kept (written back) and the table is
    // rebuilt. Either way the two-player games named in `games` (the profile's
    // "category|id,..." text) are returned for the caller to read from the cloud and store
    // with save_game; without a file the table starts empty. Entries whose category is not a
    // valid one or whose id could change the cloud path are skipped and logged.
    std::vector<GameRef> switch_user_games(GameList& list, std::string_view uid,
                                           std::string_view games);

private:
    // The stored list, or an io error. No file and an unreadable file give an empty list.
    Result<core::GameTable> read_list(const GameList& list);
    // Writes the list (or removes the file when it is empty and `remove_when_empty`) and
    // rebuilds the table from it.
    Status write_list(GameList& list, core::GameTable records, bool remove_when_empty);
    Status fail(std::string_view operation, const Error& error);

    files::SecureMapFiles& m_files;
    files::DebugLog& m_log;
};

// The map of a list as stored: {"default": [record, ...]}, each record with the 19 keys in
// stored order and each value of its own kind. Exposed for tests and tools.
files::MapValue::Map encode_game_list(const core::GameTable& records);
// One record as the list stores it (its 19 keys in stored order), and back: nullopt for a
// value that is not a map with an "id"; a missing key reads as "".
files::MapValue::Map encode_game_record(const core::GameRecord& record);
std::optional<core::GameRecord> decode_game_record(const files::MapValue& value);
// The records of a stored map. Entries that are not records (not a map, no "id") are dropped
// and each drop reported in `problems`; a missing key reads as "".
core::GameTable decode_game_list(const files::MapValue::Map& map,
                                 std::vector<std::string>* problems);

}  // namespace tavrik::storage
