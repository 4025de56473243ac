// The game list file, its records and the operations that change it.
#include "storage/game_store.h"

#include <cassert>
#include <functional>

#include "core/game_types.h"
#include "platform/files/data_folder.h"

namespace tavrik::storage {
namespace {

using core::FieldValue;
using core::GameRecord;
using core::GameTable;
using files::MapValue;

// Times, states and other counts pass through here so that a record holds them as text. The kind
// matters because stored_value carries it into the file unchanged.
FieldValue text_of(std::int64_t value) {
    return FieldValue::int_text(value);
}

// Text "1000" and the number 1000 stay different values in the file, and record_from brings each
// back as the kind it was.
MapValue stored_value(const FieldValue& value) {
    if (value.is_number()) return MapValue(value.number());
    return MapValue(value.text());
}

// Both sides and gameOn, as save_game and update_game write them: uids, codes and progress
// as given, times, states and gameOn as text. SavedGame and CloudGame name them alike.
template <class Game>
void set_sides(GameRecord& r, const Game& game) {
    // Members are matched by name, so renaming one in SavedGame or CloudGame alone stops the
    // build. The other eight record fields are left to the caller, because the two callers fill
    // them from different sources.
    r.p1 = FieldValue(game.p1);
    r.puzzle1 = FieldValue(game.puzzle1);
    r.progress1 = FieldValue(game.progress1);
    r.time1 = text_of(game.time1);
    r.status1 = text_of(game.status1);
    r.p2 = FieldValue(game.p2);
    r.puzzle2 = FieldValue(game.puzzle2);
    r.progress2 = FieldValue(game.progress2);
    r.time2 = text_of(game.time2);
    r.status2 = text_of(game.status2);
    r.gameOn = text_of(game.gameOn);
}

// The five game fields, the eleven set by set_sides and the three of the opponent make up all 19,
// so no cell of a newly saved record is left at its default.
GameRecord record_of(const SavedGame& game, const OpponentInfo& opponent) {
    GameRecord r;
    r.id = FieldValue(game.id);
    r.type = text_of(game.type);
    r.color = text_of(game.color);
    r.gameExpiry = text_of(game.gameExpiry);
    r.rematch = text_of(game.rematch);
    set_sides(r, game);
    r.oppPhoto = FieldValue(opponent.opponentPhotoUrl);
    r.oppName = FieldValue(opponent.opponentName);
    r.oppTrophy = text_of(opponent.opponentTrophy);
    return r;
}

// Ids are compared as text, so an id that was read from the file as a number can still be matched.
std::string id_of(const GameRecord& record) {
    return record.id.to_text();
}

// Index of the first record with exactly this id, or -1.
int index_of(const GameTable& records, std::string_view id) {
    // Ids are not forced to be unique when a file is decoded. If two records share one, the
    // operations below replace, change or delete the earlier one and leave the later one alone.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (id_of(records[i]) == id) return static_cast<int>(i);
    }
    return -1;
}

// A game id that can name a cloud path segment: not empty, and none of the characters that
// would end the segment or that the cloud tree refuses in keys.
bool safe_path_segment(std::string_view id) {
    // The limit counts bytes, not characters: 256 pass and 257 are refused.
    if (id.empty() || id.size() > 256) return false;
    for (char c : id) {
        // Where char is signed, a byte of a multi-byte character such as 0xC3 would be -61 and
        // fall under the 0x20 test. As unsigned it is 195 and passes.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '.' || c == '#' || c == '$' || c == '[' ||
            c == ']')
            return false;
    }
    return true;
}

}  // namespace

// Looks at the table in memory, not at the file, so the answer is as fresh as the last load or
// successful write.
bool has_game(const GameList& list, std::string_view id) {
    return index_of(list.data, id) >= 0;
}

std::string game_file_name(std::string_view uid) {
    return files::file_name_for("game_", uid, ".bin");
}

const core::FieldValue& game_table_cell(const core::GameRecord& row, std::size_t column) {
    // The range is checked by assert alone, which NDEBUG builds leave out, so the caller must keep
    // the column within 0 to 18.
    assert(column < k_game_table_columns.size() && "game table columns run from 0 to 18");
    // The cell is found by key name, which keeps the table's column order independent of the order
    // in the file: column 3 is "status1" wherever that key is stored.
    const FieldValue* cell = row.field(k_game_table_columns[column]);
    assert(cell && "every game table column names a record key");
    return *cell;
}

SavedGame saved_game_of(const core::Session& s) {
    // The values are matched to SavedGame's members by position. Neighbours such as code and
    // progress are both strings, so a swapped pair would still compile and be saved in the wrong
    // fields. The session's own side becomes side 1 and the opponent side 2.
    return SavedGame{s.gameId,
                     s.gameType,
                     s.colorNum,
                     s.gameExpiry,
                     s.rematch,
                     s.p1,
                     s.own.code,
                     s.own.progress,
                     s.own.time,
                     core::state_code(s.own.state),
                     s.p2,
                     s.opponent.code,
                     s.opponent.progress,
                     s.opponent.time,
                     core::state_code(s.opponent.state),
                     s.gameOn};
}

OpponentInfo opponent_of(const core::Session& s) {
    // Also matched by position: the photo comes before the name, and both are strings.
    return OpponentInfo{s.opponentPhotoUrl, s.opponentName, s.opponentTrophy};
}

core::GameRecord game_record_of(const SavedGame& game, const OpponentInfo& opponent) {
    return record_of(game, opponent);
}

files::MapValue::Map encode_game_record(const GameRecord& record) {
    MapValue::Map map;
    map.reserve(core::k_game_record_key_count);
    // Key i and field i must describe the same field. record_from walks the same pairing, so a
    // record that is written and read back lands in the same fields.
    for (std::size_t i = 0; i < core::k_game_record_key_count; ++i) {
        map.push_back(
            {std::string(core::k_game_record_keys[i]), stored_value(core::field_at(record, i))});
    }
    return map;
}

namespace {

// The 19 fields of a stored record's map; a key without a text or number value reads as ""
// and is told to `missing`.
GameRecord record_from(const MapValue::Map& map,
                       const std::function<void(std::string_view key)>& missing) {
    GameRecord record;
    for (std::size_t k = 0; k < core::k_game_record_key_count; ++k) {
        const MapValue* v = files::find(map, core::k_game_record_keys[k]);
        FieldValue& field = core::field_at(record, k);
        if (v && v->is_text()) {
            field = FieldValue(v->text());
        } else if (v && v->is_number()) {
            // The number is kept as a number rather than turned into text, so rewriting the list
            // does not change the kind of a cell.
            field = FieldValue::from_number(v->number());
        } else if (missing) {
            // The field keeps its default here. decode_game_record passes no callback and gets the
            // same record without a report.
            missing(core::k_game_record_keys[k]);
        }
    }
    return record;
}

}  // namespace

std::optional<GameRecord> decode_game_record(const MapValue& value) {
    // Only the presence of "id" is tested, not its kind: a map whose "id" is itself a list is
    // still accepted, and its id reads as "".
    if (!value.is_map() || !files::find(value.map(), "id")) return std::nullopt;
    return record_from(value.map(), {});
}

files::MapValue::Map encode_game_list(const GameTable& records) {
    MapValue::List list;
    list.reserve(records.size());
    for (const GameRecord& record : records) list.emplace_back(encode_game_record(record));
    // An empty table still gets its "default" key with a list of no entries, so reading it back is
    // not reported as a problem.
    return {{std::string(k_game_list_key), MapValue(std::move(list))}};
}

GameTable decode_game_list(const files::MapValue::Map& map, std::vector<std::string>* problems) {
    auto note = [&](std::string problem) {
        if (problems) problems->push_back(std::move(problem));
    };
    GameTable records;
    const MapValue* list = files::find(map, k_game_list_key);
    if (!list || !list->is_list()) {
        note("no list under \"default\"");
        return records;
    }
    // The reports count positions in the stored list, not in the result: when entry 0 is dropped,
    // the problems of "record 1" belong to row 0 of the returned table.
    for (std::size_t i = 0; i < list->list().size(); ++i) {
        const MapValue& item = list->list()[i];
        const MapValue* id = item.is_map() ? files::find(item.map(), "id") : nullptr;
        if (!id) {
            note("entry " + std::to_string(i) + " is not a game record; dropped");
            continue;
        }
        GameRecord record = record_from(item.map(), [&](std::string_view key) {
            note("record " + std::to_string(i) + " has no usable \"" + std::string(key) +
                 "\"; read as \"\"");
        });
        records.push_back(std::move(record));
    }
    return records;
}

GameListStore::GameListStore(files::SecureMapFiles& files, files::DebugLog& log)
    : m_files(files), m_log(log) {}

Result<GameTable> GameListStore::read_list(const GameList& list) {
    auto map = m_files.load(list.gameSaveFile);
    if (!map) {
        // Absent, or unreadable and already kept aside and logged by the file layer.
        if (map.error().kind == ErrorKind::not_found || map.error().kind == ErrorKind::parse ||
            map.error().kind == ErrorKind::auth) {
            return GameTable{};
        }
        // Any other failure must reach the caller. Taken as an empty list, it would let save_game
        // write a list of one game over a file that may still hold the others.
        return map.error();
    }
    std::vector<std::string> problems;
    GameTable records = decode_game_list(*map, &problems);
    // Problems are logged but do not fail the read. An entry dropped while decoding is gone from
    // the file too once the next write succeeds.
    for (const auto& problem : problems) m_log.write("SAVE: " + list.gameSaveFile + ": " + problem);
    return records;
}

// Hands the error back after logging it, so a caller can report and return in one statement.
// Callers that don't return a Status discard the result.
Status GameListStore::fail(std::string_view operation, const Error& error) {
    m_log.write("SAVE: " + std::string(operation) + " failed: " + error.message);
    return error;
}

Status GameListStore::write_list(GameList& list, GameTable records, bool remove_when_empty) {
    // Without the flag an empty list is saved as a file with no entries. The difference counts in
    // switch_user_games, which asks whether the file exists.
    if (records.empty() && remove_when_empty) {
        if (auto removed = m_files.remove(list.gameSaveFile); !removed) return removed;
    } else if (auto saved = m_files.save(list.gameSaveFile, encode_game_list(records)); !saved) {
        return saved;
    }
    // The table is touched only after the file step has succeeded, since both failures return
    // above this line.
    list.data = std::move(records);
    // Must change together with `data`, because readers take their last row from this count.
    list.totalGames = static_cast<int>(list.data.size());
    return Ok{};
}

void GameListStore::load_save_game(GameList& list) {
    // The table is emptied before reading, so a failed load shows no games instead of those of an
    // earlier file. The changing operations differ: on a read error they leave the table as it
    // was.
    list.totalGames = 0;
    list.data.clear();
    auto records = read_list(list);
    if (!records) {
        m_log.write("SAVE: can't load " + list.gameSaveFile + ": " + records.error().message);
        return;
    }
    list.data = std::move(*records);
    list.totalGames = static_cast<int>(list.data.size());
}

Status GameListStore::save_game(GameList& list, const SavedGame& game,
                                const OpponentInfo& opponent) {
    auto records = read_list(list);
    if (!records) return fail("save_game", records.error());
    GameRecord record = record_of(game, opponent);
    int at = index_of(*records, game.id);
    // Replacing in place keeps the row numbers steady. With games A, B and C stored, saving B
    // leaves it at row 1, while saving D adds row 3 and makes totalGames 4.
    if (at >= 0) {
        (*records)[static_cast<std::size_t>(at)] = std::move(record);
    } else {
        records->push_back(std::move(record));
    }
    if (auto written = write_list(list, std::move(*records), false); !written)
        return fail("save_game", written.error());
    return Ok{};
}

Status GameListStore::update_game(GameList& list, const CloudGame& game) {
    auto records = read_list(list);
    if (!records) return fail("update_game", records.error());
    int at = index_of(*records, game.id);
    // An unknown id counts as success, so the caller can't tell from the status that nothing was
    // stored. The table is not rebuilt either.
    if (at < 0) return Ok{};
    const GameRecord& found = (*records)[static_cast<std::size_t>(at)];
    // Built apart from the stored record because `found` refers to the slot that is overwritten at
    // the end. The fields to keep have to be copied out before that.
    GameRecord r;
    r.id = found.id;
    r.type = found.type;
    r.color = found.color;
    r.rematch = found.rematch;
    r.gameExpiry = game.gameExpiry;
    set_sides(r, game);
    r.oppPhoto = FieldValue(game.oppPhoto);
    r.oppName = FieldValue(game.oppName);
    r.oppTrophy = text_of(game.oppTrophy);
    (*records)[static_cast<std::size_t>(at)] = std::move(r);
    if (auto written = write_list(list, std::move(*records), false); !written)
        return fail("update_game", written.error());
    return Ok{};
}

Status GameListStore::update_game_photo(GameList& list, std::string_view id,
                                        std::string_view oppPhoto, std::string_view oppName,
                                        std::int64_t oppTrophy) {
    auto records = read_list(list);
    if (!records) return fail("update_game_photo", records.error());
    int at = index_of(*records, id);
    if (at < 0) return Ok{};
    // This is the copy read from the file. The table in `list` shows the change only once
    // write_list has succeeded.
    GameRecord& r = (*records)[static_cast<std::size_t>(at)];
    r.oppPhoto = FieldValue(std::string(oppPhoto));
    r.oppName = FieldValue(std::string(oppName));
    // save_game and update_game store the trophies as text, so the kind of this cell depends on
    // which operation wrote last, and readers have to accept both.
    r.oppTrophy = FieldValue::from_number(static_cast<double>(oppTrophy));
    if (auto written = write_list(list, std::move(*records), false); !written) {
        return fail("update_game_photo", written.error());
    }
    return Ok{};
}

int GameListStore::update_progress(GameList& list, std::string_view id, int player,
                                   std::string_view puzzle, std::string_view progress,
                                   std::int64_t time, int status) {
    auto records = read_list(list);
    if (!records) {
        (void)fail("update_progress", records.error());
        return 0;
    }
    int at = index_of(*records, id);
    // 0 also stands for a failed read or write, but those are logged while an unknown id is not.
    if (at < 0) return 0;
    GameRecord& r = (*records)[static_cast<std::size_t>(at)];
    // Only four fields of the chosen side change. gameOn and the other side stay as stored until
    // save_game or update_game sets them.
    bool own = player == 1;
    (own ? r.puzzle1 : r.puzzle2) = FieldValue(std::string(puzzle));
    (own ? r.progress1 : r.progress2) = FieldValue(std::string(progress));
    (own ? r.time1 : r.time2) = text_of(time);
    (own ? r.status1 : r.status2) = text_of(status);
    if (auto written = write_list(list, std::move(*records), false); !written) {
        (void)fail("update_progress", written.error());
        return 0;
    }
    return 1;
}

Status GameListStore::delete_game(GameList& list, std::string_view id) {
    auto records = read_list(list);
    if (!records) return fail("delete_game", records.error());
    int at = index_of(*records, id);
    // An unknown id is no error, and the list is still written back, which also brings the table
    // in line with the file.
    if (at >= 0) records->erase(records->begin() + at);
    if (auto written = write_list(list, std::move(*records), true); !written)
        return fail("delete_game", written.error());
    return Ok{};
}

Status GameListStore::restore_game(GameList& list, const core::GameRecord& record) {
    auto records = read_list(list);
    if (!records) return fail("restore_game", records.error());
    // The stored record wins, so an older copy kept elsewhere can't undo later progress, and a
    // repeated call adds no second record.
    if (index_of(*records, id_of(record)) >= 0) return Ok{};
    records->push_back(record);
    if (auto written = write_list(list, std::move(*records), false); !written)
        return fail("restore_game", written.error());
    return Ok{};
}

std::vector<GameRef> GameListStore::switch_user_games(GameList& list, std::string_view uid,
                                                      std::string_view games) {
    // Has to come first, because the existence check, the read and the write below all go by this
    // name. The previous user's file is left untouched.
    list.gameSaveFile = game_file_name(uid);
    list.totalGames = 0;
    // Cleared before anything can fail, so the previous user's games never remain in the table
    // under the new file name.
    list.data.clear();
    // Without a file here the account's two-player games are still read from the cloud:
    // otherwise the game list would rebuild the account's games text empty and write that
    // to the cloud, and the games would be lost to the account.
    if (m_files.exists(list.gameSaveFile)) {
        auto records = read_list(list);
        if (!records) {
            (void)fail("switch_user_games", records.error());
            // No cloud games are named in this case, so the caller gets nothing to store over a
            // list that could not be read.
            return {};
        }
        GameTable classic;
        for (auto& record : *records) {
            auto type = record.type.read_int();
            // A type that does not read as a whole number is dropped along with the two-player
            // games.
            if (type.ok() && *type == core::k_type_classic) classic.push_back(std::move(record));
        }
        // The file is kept even when no Classic game is left. A failed write is only logged: the
        // table stays empty, and the cloud games are still returned below.
        if (auto written = write_list(list, std::move(classic), false); !written) {
            (void)fail("switch_user_games", written.error());
        }
    }

    std::vector<GameRef> reads;
    std::size_t start = 0;
    // With "1|g7,2|g9" the first comma is at 4, giving "1|g7" and start 5. No comma follows, so
    // the entry is "2|g9" and start becomes 9, the length, which ends the loop. A comma at the
    // very end adds no empty entry, while a doubled one does, and that entry is skipped.
    while (start < games.size()) {
        std::size_t comma = games.find(',', start);
        std::string_view entry = games.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? games.size() : comma + 1;
        // Only the first bar splits, so a later one belongs to the id. Without a bar the whole
        // entry is the category and the id is empty, which the check below refuses.
        std::size_t bar = entry.find('|');
        std::string_view category = entry.substr(0, bar);
        std::string_view id =
            bar == std::string_view::npos ? std::string_view() : entry.substr(bar + 1);
        if (!core::parse_category(category).ok() || !safe_path_segment(id)) {
            // At most 80 bytes of the entry are logged, so a damaged profile text can't flood the
            // log.
            m_log.write("SAVE: switch_user_games: skipped the games entry \"" +
                        std::string(entry.substr(0, 80)) + "\"");
            continue;
        }
        // Copied into strings because the views point into the caller's `games` text. A game named
        // twice is returned twice.
        reads.push_back(GameRef{std::string(category), std::string(id)});
    }
    return reads;
}

}  // namespace tavrik::storage
