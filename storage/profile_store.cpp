// The profile file, the new-profile values, the weekly reset and the statistics strings.
#include "storage/profile_store.h"

#include "core/game_types.h"
#include "core/number.h"
#include "platform/files/data_folder.h"
#include "platform/files/number_text.h"
#include "storage/settings.h"

namespace tavrik::storage {
namespace {

using files::MapValue;

// These three keys stand outside the fifteen below: a file may lack them, and take_fields reports
// no problem when it does.
constexpr const char* k_ledger_key = "ledger";
constexpr const char* k_refunds_key = "refunds";
constexpr const char* k_settled_key = "settled";

// Ties a stored key to its field by a member pointer, so take_fields and encode_profile work from
// one table and can't disagree on a name.
struct NumberKey {
    const char* key;
    std::int64_t Profile::*field;
};
struct TextKey {
    const char* key;
    std::string Profile::*field;
};

// The fifteen keys in the order of `save_user_profile`'s arguments.
constexpr const char* k_key_order[] = {"timestamp", "nickname",   "imageUrl",       "coin",
                                       "trophy",    "prize",      "weeklyPrize",    "weeklyTrophy",
                                       "totalGame", "totalGuess", "totalCompleted", "totalWin",
                                       "games",     "nextReward", "winCounter"};

// These eight and the seven text keys make up the fifteen. A key added here must also go into
// `k_key_order`, or it would be read but not written.
constexpr NumberKey k_number_keys[] = {
    {"timestamp", &Profile::timestamp},
    {"coin", &Profile::coin},
    {"trophy", &Profile::trophy},
    {"prize", &Profile::totalPrize},
    {"weeklyPrize", &Profile::weeklyPrize},
    {"weeklyTrophy", &Profile::weeklyTrophy},
    {"nextReward", &Profile::nextRewardTime},
    {"winCounter", &Profile::winCounter},
};
constexpr TextKey k_text_keys[] = {
    {"nickname", &Profile::nickname},
    {"imageUrl", &Profile::imageUrl},
    {"totalGame", &Profile::totalGameString},
    {"totalGuess", &Profile::totalGuessString},
    {"totalCompleted", &Profile::totalCompletedString},
    {"totalWin", &Profile::totalWinString},
    {"games", &Profile::gameString},
};

// Pairs the stored text of a statistic with its counters; `key` serves only to name it in the log.
struct Stats {
    const char* key;
    std::string Profile::*text;
    StatsArray Profile::*array;
};
constexpr Stats k_stats[] = {
    {"totalGame", &Profile::totalGameString, &Profile::totalGameArray},
    {"totalGuess", &Profile::totalGuessString, &Profile::totalGuessArray},
    {"totalCompleted", &Profile::totalCompletedString, &Profile::totalCompletedArray},
    {"totalWin", &Profile::totalWinString, &Profile::totalWinArray},
};

std::string stats_text(const StatsArray& counters) {
    std::string out;
    for (std::size_t i = 0; i < counters.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(counters[i]);
    }
    return out;
}

// Splits one statistics string; false when it was not exactly 15 whole numbers.
bool split_stats(std::string_view text, StatsArray& counters) {
    // Zeroing first means a short or damaged text leaves 0 in the places it doesn't fill, not
    // counters from an earlier load.
    counters.fill(0);
    std::size_t count = 0;
    bool clean = true;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view entry = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Entries past the 15th are still counted but not read, so a text of 16 good numbers fills
        // the array and yet returns false through the count.
        if (count < counters.size()) {
            auto value = core::parse_number(entry);
            if (value) {
                counters[count] = *value;
            } else {
                clean = false;
            }
        }
        // Counts unreadable entries too, so the later ones keep their places: "4,x,7" gives 4, 0,
        // 7 and then zeros.
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return clean && count == counters.size();
}

// Leaves the four counter arrays alone; load_user_profile must call split_stats_strings afterwards
// to fill them from the zero texts.
void set_new_profile(Profile& p, const Config& config, const core::Clock& clock) {
    p.timestamp = core::get_epoch_time(clock, -k_new_profile_age_seconds);
    p.coin = config.initCoin;
    p.trophy = config.initTrophy;
    p.totalPrize = 0;
    p.weeklyPrize = 0;
    p.weeklyTrophy = 0;
    p.totalGameString = p.totalGuessString = p.totalCompletedString = p.totalWinString =
        std::string(k_zero_stats);
    p.gameString.clear();
    // The offset is in seconds, hence hours times 3600: a duration of 4 gives 14400.
    p.nextRewardTime = core::get_epoch_time(clock, config.timeRewardDuration * 3600);
    p.winCounter = 0;
    // The session may still hold another user's ledger and owed refunds, which must not pass into
    // this profile.
    p.ledger = Ledger{};
    p.legacyRefunds.clear();
    p.legacySettled.clear();
}

// Takes the fifteen fields from a stored map. Returns the problems found.
std::vector<std::string> take_fields(Profile& p, const MapValue::Map& map) {
    std::vector<std::string> problems;
    for (const NumberKey& k : k_number_keys) {
        const MapValue* value = files::find(map, k.key);
        if (value && value->is_number()) {
            p.*k.field = core::truncate_number(value->number());
            continue;
        }
        // A number stored as text is accepted as well, before the field counts as unreadable.
        if (value && value->is_text()) {
            if (auto number = core::parse_number(value->text())) {
                p.*k.field = *number;
                continue;
            }
        }
        problems.push_back(std::string("\"") + k.key + "\" is missing or not a number; kept " +
                           std::to_string(p.*k.field));
    }
    for (const TextKey& k : k_text_keys) {
        const MapValue* value = files::find(map, k.key);
        if (value && value->is_text()) {
            p.*k.field = value->text();
        } else if (value && value->is_number()) {
            p.*k.field = files::format_number(value->number());
        } else {
            problems.push_back(std::string("\"") + k.key +
                               "\" is missing or not a text; kept the session's value");
        }
    }
    // The ledger is this user's own: a file without one (an older version's) starts none,
    // never keeping another user's.
    const MapValue* ledger = files::find(map, k_ledger_key);
    // decode_ledger sets `kept` and an absent key leaves it false, so the presence of the key
    // alone decides whether the wallet's takeover is still to come.
    p.ledger = ledger ? decode_ledger(*ledger, &problems) : Ledger{};
    const MapValue* owed = files::find(map, k_refunds_key);
    // An absent or wrongly typed value becomes empty, not the session's old value, which could
    // belong to another user.
    p.legacyRefunds = owed && owed->is_text() ? owed->text() : std::string();
    const MapValue* settled = files::find(map, k_settled_key);
    p.legacySettled = settled && settled->is_text() ? settled->text() : std::string();
    return problems;
}

}  // namespace

std::string user_file_name(std::string_view uid) {
    return files::file_name_for("user_", uid, ".bin");
}

// Call this after changing a counter and before saving: encode_profile writes only the strings, so
// a change left in the arrays would not reach the file.
void update_stats_string(Profile& profile) {
    for (const Stats& s : k_stats) profile.*s.text = stats_text(profile.*s.array);
}

std::vector<std::string> split_stats_strings(Profile& profile) {
    std::vector<std::string> repaired;
    for (const Stats& s : k_stats) {
        if (!split_stats(profile.*s.text, profile.*s.array)) {
            // Built before update_stats_string overwrites the damaged text, so the log can show
            // it; the cut at 80 characters keeps a long one from flooding the line.
            repaired.push_back(
                std::string("\"") + s.key + "\" = \"" + (profile.*s.text).substr(0, 80) +
                "\" is not 15 whole numbers; repaired to \"" + stats_text(profile.*s.array) + "\"");
        }
    }
    update_stats_string(profile);
    return repaired;
}

files::MapValue::Map encode_profile(const Profile& p) {
    MapValue::Map map;
    for (const char* key : k_key_order) {
        for (const NumberKey& k : k_number_keys) {
            // Wrapped in a string_view to compare the characters; two plain `const char*` would
            // compare addresses. Numbers are stored as doubles, exact for whole values up to 2^53.
            if (std::string_view(k.key) == key)
                map.push_back({key, MapValue(static_cast<double>(p.*k.field))});
        }
        for (const TextKey& k : k_text_keys) {
            if (std::string_view(k.key) == key) map.push_back({key, MapValue(p.*k.field)});
        }
    }
    // A kept ledger is written even when it has no entries, since the key itself records that the
    // takeover is done.
    if (p.ledger.kept) map.push_back({k_ledger_key, encode_ledger(p.ledger)});
    if (!p.legacyRefunds.empty()) map.push_back({k_refunds_key, MapValue(p.legacyRefunds)});
    if (!p.legacySettled.empty()) map.push_back({k_settled_key, MapValue(p.legacySettled)});
    return map;
}

// The limit is half of the 30 years, so 15 years before now. A new profile's timestamp stays
// beyond it as time passes, and also if the device clock is later set back by less than 15 years.
bool never_synchronised(const Profile& profile, const core::Clock& clock) {
    return profile.timestamp < core::get_epoch_time(clock, -k_new_profile_age_seconds / 2);
}

ProfileStore::ProfileStore(files::SecureMapFiles& files, files::DebugLog& log)
    : m_files(files), m_log(log) {}

ProfileLoad ProfileStore::load_user_profile(Profile& profile, int savedWeek, const Config& config,
                                            const core::Clock& clock) {
    ProfileLoad result;
    // Taken before the fields are replaced below; afterwards the old coin count is gone.
    result.previousCoin = profile.coin;
    const std::string prefix = "SAVE: " + profile.userFile + ": ";
    bool save_at_end = true;
    auto map = m_files.load(profile.userFile);
    if (map) {
        for (const auto& problem : take_fields(profile, *map)) m_log.write(prefix + problem);
        result.fromFile = true;
    } else if (map.error().kind == ErrorKind::not_found) {
        set_new_profile(profile, config, clock);
        result.newProfile = true;
    } else {
        // Must be compared before `heldFile` is set further down, or every profile would look like
        // this user's own.
        const bool own = profile.heldFile == profile.userFile;
        if (!own) {
            set_new_profile(profile, config, clock);
            result.newProfile = true;
        }
        // An io error leaves the file where it is; writing now would replace it unread.
        save_at_end = map.error().kind == ErrorKind::parse || map.error().kind == ErrorKind::auth;
        m_log.write(prefix + "can't be read (" + map.error().message + "); " +
                    (own ? "keeping the session's profile" : "starting from a new profile") +
                    (save_at_end ? "" : "; not saving over it"));
    }

    // Runs after the fields are read, or the file's weekly values would overwrite the zeros. The
    // new week is not stored here; `weeklyReset` tells the caller, who would see another reset on
    // the next load with the same `savedWeek`.
    if (savedWeek != week_of_year(clock.now_ms())) {
        profile.weeklyPrize = 0;
        profile.weeklyTrophy = 0;
        result.weeklyReset = true;
    }
    // Needed on each path above, since neither take_fields nor set_new_profile touches the arrays.
    for (const auto& problem : split_stats_strings(profile)) m_log.write(prefix + problem);
    profile.heldFile = profile.userFile;
    if (save_at_end) {
        result.saved = save_user_profile(profile);
    } else {
        // No save was tried, so the load's own error is handed on and the caller doesn't take the
        // profile for stored.
        result.saved = map.error();
    }
    return result;
}

// A failure is logged here and returned, with the profile in memory unchanged. `heldFile` moves to
// this file only once the write has succeeded.
Status ProfileStore::save_user_profile(Profile& profile) {
    auto saved = m_files.save(profile.userFile, encode_profile(profile));
    if (!saved) {
        m_log.write("SAVE: save_user_profile to " + profile.userFile +
                    " failed: " + saved.error().message);
        return saved;
    }
    profile.heldFile = profile.userFile;
    return Ok{};
}

}  // namespace tavrik::storage
