// The settings file: the start-up pass and the key writes.
#include "storage/settings.h"

#include <chrono>

#include "core/number.h"
#include "platform/files/file_io.h"
#include "platform/files/ini.h"

namespace tavrik::storage {
namespace {

// Loads the settings at start-up and stores changes to them, one group of keys at a time. The
// start-up pass fills the caller's Settings from the file, replacing missing or out-of-range
// numbers with defaults, and then stores three keys. It and the public setters go through one
// private write, which loads the file afresh, changes the given keys and saves the whole. No
// parsed file is held between calls, so a setter leaves the caller's Settings untouched and the
// two must be kept in step by the caller.
constexpr std::string_view k_log_prefix = "SAVE: tavrik.ini";

}  // namespace

int week_of_year(std::int64_t epoch_ms) {
    using namespace std::chrono;
    std::int64_t day = epoch_ms / 86'400'000;
    // Division truncates toward zero, so a time before 1970 needs a step down: -1 ms gives day 0
    // and becomes day -1.
    if (epoch_ms % 86'400'000 < 0) --day;
    sys_days date{days{day}};
    // Monday is 0. The ISO week belongs to the year of its Thursday.
    int monday_based = static_cast<int>((weekday{date}.c_encoding() + 6) % 7);
    // Friday 1 January 2021 has monday_based 4, so its Thursday is 31 December 2020. That is 365
    // days after 1 January 2020, and 365 / 7 + 1 gives week 53 of 2020.
    sys_days thursday = date - days{monday_based} + days{3};
    year_month_day ymd{thursday};
    sys_days first{ymd.year() / January / 1};
    return static_cast<int>((thursday - first).count() / 7) + 1;
}

SettingsStore::SettingsStore(files::DataFolder folder, files::DebugLog& log)
    : m_folder(std::move(folder)), m_log(log) {}

int SettingsStore::settings_pass(Settings& settings, const core::Clock& clock) {
    const int currentWeek = week_of_year(clock.now_ms());
    files::IniFile ini;
    if (auto path = m_folder.path(k_settings_file); path) {
        auto loaded = files::load_ini(*path, m_log, k_log_prefix);
        // A missing file is normal on a first start and is not logged; `ini` stays empty and the
        // lookups below fall back to their defaults.
        if (loaded) {
            ini = std::move(*loaded);
        } else if (loaded.error().kind != ErrorKind::not_found) {
            m_log.write(std::string(k_log_prefix) + ": can't read (" + loaded.error().message +
                        "); using defaults");
        }
    }
    // Reads a whole number within [low, high]; anything else is the default.
    auto number = [&](std::string_view key, int fallback, int low, int high) {
        const files::IniFile::Value* value = ini.find(k_settings_section, key);
        if (!value) return fallback;
        auto parsed = core::parse_number(value->text);
        if (!parsed || *parsed < low || *parsed > high) {
            // At most 40 characters of the bad value are quoted, which keeps a damaged file from
            // flooding the log.
            m_log.write(std::string(k_log_prefix) + ": \"" + std::string(key) + "\" = \"" +
                        value->text.substr(0, 40) + "\" is not a number from " +
                        std::to_string(low) + " to " + std::to_string(high) + "; using " +
                        std::to_string(fallback));
            return fallback;
        }
        return static_cast<int>(*parsed);
    };
    settings.facebookSignIn = number("facebook", 0, 0, 1);
    settings.uid = ini.get_text(k_settings_section, "uid", "");
    settings.rate = number("rate", 0, 0, 1);
    settings.rateCounter = number("rate_counter", 0, 0, 1'000'000);
    settings.sound = number("sound", 1, 0, 1);
    settings.colorBlind = number("color_blind", 0, 0, 1);
    settings.oriAvatarIndex = number("ori_avatar", 0, 0, 15);
    settings.guidedGame = number("guided_game", 0, 0, 1);
    // With no stored week the current one is used, so a first start looks like a repeat start
    // within the same week.
    settings.savedWeek = number("current_week", currentWeek, 0, 53);

    // The upper limit of 1'000'000 on the value read keeps this increment far from overflow.
    if (settings.rate == 0) ++settings.rateCounter;
    // Only the stored counter wraps: a stored 5 becomes 6 in memory and 0 in the file, so the next
    // start counts to 1. Writing the avatar back also replaces an out-of-range index with the
    // default used here.
    auto written = write({{"rate_counter", {}, static_cast<double>(settings.rateCounter % 6)},
                          {"current_week", {}, static_cast<double>(currentWeek)},
                          {"ori_avatar", {}, static_cast<double>(settings.oriAvatarIndex)}});
    if (!written)
        m_log.write(std::string(k_log_prefix) +
                    ": start-up write failed: " + written.error().message);
    return currentWeek;
}

Status SettingsStore::save_settings(const Settings& settings) {
    return write({{"sound", {}, static_cast<double>(settings.sound)},
                  {"color_blind", {}, static_cast<double>(settings.colorBlind)}});
}

// The true marks the change as text, so write ignores the 0 in the number field.
Status SettingsStore::write_uid(std::string_view uid) {
    return write({{"uid", uid, 0, true}});
}
Status SettingsStore::write_facebook(int facebookSignIn) {
    return write({{"facebook", {}, static_cast<double>(facebookSignIn)}});
}
Status SettingsStore::write_rate(int rate) {
    return write({{"rate", {}, static_cast<double>(rate)}});
}
Status SettingsStore::write_rate_counter(int rateCounter) {
    return write({{"rate_counter", {}, static_cast<double>(rateCounter)}});
}
Status SettingsStore::write_guided_game(int guidedGame) {
    return write({{"guided_game", {}, static_cast<double>(guidedGame)}});
}
// No range check happens here: a 16 would be stored, then read as 0 by the next start-up pass.
Status SettingsStore::write_ori_avatar(int oriAvatarIndex) {
    return write({{"ori_avatar", {}, static_cast<double>(oriAvatarIndex)}});
}

// Setting and saving failures are logged as well as returned; path and load errors are only
// returned, so the caller has to report them.
Status SettingsStore::write(std::initializer_list<Change> changes) {
    auto path = m_folder.path(k_settings_file);
    if (!path) return path.error();
    files::NullLog quiet;  // the pass already reported the file's bad lines
    files::IniFile ini;
    auto loaded = files::load_ini(*path, quiet, k_log_prefix);
    if (loaded) {
        ini = std::move(*loaded);
        if (ini.skipped_lines() > 0 && !m_kept_copy) {
            // The copy must come before the save below, which replaces the file with only the
            // lines that could be read.
            auto copy = files::keep_copy_aside(*path);
            m_log.write(std::string(k_log_prefix) + ": " + std::to_string(ini.skipped_lines()) +
                        " unreadable lines are dropped on rewrite; " +
                        (copy ? "the old file is kept as " + *copy
                              : "could not keep a copy: " + copy.error().message));
            m_kept_copy = true;
        }
    } else if (loaded.error().kind != ErrorKind::not_found) {
        // Writing now would replace keys we could not read.
        return loaded.error();
    }
    for (const Change& change : changes) {
        auto set = change.is_text ? ini.set_text(k_settings_section, change.key, change.text)
                                  : ini.set_number(k_settings_section, change.key, change.number);
        if (!set) {
            m_log.write(std::string(k_log_prefix) + ": can't write \"" + std::string(change.key) +
                        "\": " + set.error().message);
            // Leaving before the save means a group of changes reaches the file together or not at
            // all.
            return set;
        }
    }
    auto saved = files::save_ini(*path, ini);
    if (!saved) m_log.write(std::string(k_log_prefix) + ": write failed: " + saved.error().message);
    return saved;
}

}  // namespace tavrik::storage
