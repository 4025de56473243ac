// Settings: the device-side choices and counters of "tavrik.ini", section "Save".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/clock.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"

namespace tavrik::storage {

inline constexpr std::string_view k_settings_file = "tavrik.ini";  // `saveFile`
inline constexpr std::string_view k_settings_section = "Save";

// The settings fields of the session. Every key holds a number except "uid".
struct Settings {
    std::string uid;         // "uid": the cloud user id, "" until the first sign-in
    int facebookSignIn = 0;  // "facebook": 1 while signed in with Facebook
    int sound = 1;           // "sound": sound effects on
    int colorBlind = 0;      // "color_blind": a distinct mark drawn on every peg colour
    int rate = 0;            // "rate": 1 once the player agreed to rate the game
    int rateCounter =
        0;  // "rate_counter": starts counted toward the next rating prompt (unreduced)
    int oriAvatarIndex = 0;  // "ori_avatar": the built-in avatar last chosen, 0 to 15
    int savedWeek = 0;       // "current_week" as read at this start: the week of the previous start
    int guidedGame = 0;      // "guided_game": 1 once the first Classic game's guide was shown

    bool operator==(const Settings&) const = default;
};

// The week-of-year number of a UTC time (ISO 8601: weeks start on Monday, week 1 holds the
// year's first Thursday; 1 to 53).
int week_of_year(std::int64_t epoch_ms);

// Reads and writes "tavrik.ini". Each write reads the file, changes its keys and replaces the
// file whole, so every change is on disk when the call returns. A file with lines that can't
// be read still gives its good keys (the bad lines are logged); before such a file is first
// rewritten a copy is kept aside as "tavrik.ini.bad", because this file is the only record of
// the player's uid on the device. A key whose value is not a number, or is outside the key's
// range, reads as its default, with a "SAVE:" line in the log.
class SettingsStore {
public:
    // `log` must outlive the store.
    SettingsStore(files::DataFolder folder, files::DebugLog& log);

    // The start-up settings pass (after the configuration's saved text is taken): reads every
    // key into `settings` with its default, counts this start toward the rating prompt when
    // `rate` is 0, then writes "rate_counter" (modulo 6), "current_week" (this week) and
    // "ori_avatar" back. `savedWeek` keeps the previous start's week for the whole run.
    // Returns this week's number (`currentWeek`). A failed write is logged; the fields are set
    // either way.
    int settings_pass(Settings& settings, const core::Clock& clock);

    // `save_settings`: writes the player's toggles, "sound" and "color_blind".
    Status save_settings(const Settings& settings);
    Status write_guided_game(int guidedGame);

    // The single-key writes of sign-in, the rating prompt and the avatar picker.
    Status write_uid(std::string_view uid);
    Status write_facebook(int facebookSignIn);
    Status write_rate(int rate);
    Status write_rate_counter(int rateCounter);
    Status write_ori_avatar(int oriAvatarIndex);

private:
    struct Change {
        std::string_view key;
        std::string_view text;  // used when is_text
        double number = 0;
        bool is_text = false;
    };
    Status write(std::initializer_list<Change> changes);

    files::DataFolder m_folder;
    files::DebugLog& m_log;
    bool m_kept_copy = false;
};

}  // namespace tavrik::storage
