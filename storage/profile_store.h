// The profile store: the player's profile in "user_" + uid + ".bin", and the statistics
// strings through which the per-category counters are stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/clock.h"
#include "platform/files/debug_log.h"
#include "platform/files/secure_map.h"
#include "storage/config.h"
#include "storage/ledger.h"

namespace tavrik::storage {

inline constexpr std::size_t k_stats_size = 15;  // one counter per category index
inline constexpr std::string_view k_zero_stats = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
// A new profile's timestamp lies this far in the past, so any cloud copy is newer.
inline constexpr std::int64_t k_new_profile_age_seconds = 946'080'000;  // 30 years of 365 days

using StatsArray = std::array<std::int64_t, k_stats_size>;

// "user_" + uid + ".bin" (an id with characters that can't be in a file name is escaped).
std::string user_file_name(std::string_view uid);

// The profile record of the session. The strings are the stored form of the arrays; the two
// agree after every load and after update_stats_string.
struct Profile {
    std::string userFile;  // the file of the current user; set by the caller before a load

    std::int64_t timestamp = 0;     // "timestamp": ms of the last cloud write
    std::string nickname;           // "nickname"
    std::string imageUrl;           // "imageUrl": "", "0".."15" or a picture address
    std::int64_t coin = 0;          // "coin"
    std::int64_t trophy = 0;        // "trophy"
    std::int64_t totalPrize = 0;    // "prize"
    std::int64_t weeklyPrize = 0;   // "weeklyPrize"
    std::int64_t weeklyTrophy = 0;  // "weeklyTrophy"
    std::string totalGameString = std::string(k_zero_stats);       // "totalGame"
    std::string totalGuessString = std::string(k_zero_stats);      // "totalGuess"
    std::string totalCompletedString = std::string(k_zero_stats);  // "totalCompleted"
    std::string totalWinString = std::string(k_zero_stats);        // "totalWin"
    std::string gameString;  // "games": "category|id" of each two-player game, joined by ","
    std::int64_t nextRewardTime = 0;  // "nextReward": ms when the time chest opens next
    std::int64_t winCounter = 0;      // "winCounter": pegs toward the peg chest
    // The wallet's ledger ("ledger"; on the device only, the cloud copy has no such key):
    // every fee, refund, result, chest, reward and hint, once each (storage/ledger.h).
    Ledger ledger;
    // What a profile of an older version kept in place of the ledger, read as it was stored
    // and written back unchanged until the wallet takes it over: "refunds", the
    // "category|id" of each expired challenge whose fee was owed, joined by ","; "settled",
    // the id of the last Classic game whose end was paid.
    std::string legacyRefunds;
    std::string legacySettled;

    StatsArray totalGameArray{};
    StatsArray totalGuessArray{};
    StatsArray totalCompletedArray{};
    StatsArray totalWinArray{};

    // The userFile the fields above were last loaded from or saved to; "" before the first
    // load. Lets a load tell the session's own profile from another user's.
    std::string heldFile;

    bool operator==(const Profile&) const = default;
};

// `update_stats_string()`: rebuilds the four strings from the four arrays.
void update_stats_string(Profile& profile);

// Splits the four strings into the arrays (what a load does, and what the sign-in sync does
// with the cloud copy's strings), then rebuilds the strings so both forms agree. A string
// without exactly 15 whole numbers is repaired: missing or unreadable entries are 0 and
// entries past the 15th are dropped. Returns one line per repaired string, for the log.
std::vector<std::string> split_stats_strings(Profile& profile);

// Whether the profile has never been written to the cloud or taken from it: its timestamp is
// still a new profile's, decades before now. Such a profile must not stand in for the cloud's.
bool never_synchronised(const Profile& profile, const core::Clock& clock);

// What a load did, for the caller: the coin counter on screen counts from `previousCoin` to
// the new `coin`.
struct ProfileLoad {
    bool fromFile = false;     // the fields came from the file
    bool newProfile = false;   // the new-profile values were set
    bool weeklyReset = false;  // the weekly counters were set to 0
    std::int64_t previousCoin = 0;
    Status saved = Ok{};  // the save that ends every load
};

class ProfileStore {
public:
    // `files` and `log` must outlive the store.
    ProfileStore(files::SecureMapFiles& files, files::DebugLog& log);

    // `load_user_profile()`: loads `profile.userFile` into the session's profile.
    // - a readable file gives the fifteen fields (a field that is missing or of the wrong
    //   kind keeps the session's value, logged);
    // - no file gives a new profile: `timestamp` 30 years before now, `initCoin`,
    //   `initTrophy`, zero prizes and counters, empty games, the next reward
    //   `timeRewardDuration` hours from now; `nickname` and `imageUrl` stay as they are;
    // - a file that can't be read (kept aside by the file layer) keeps the session's values
    //   when they are this user's own (heldFile == userFile); otherwise, on the first load of
    //   a run or after a switch of users, it gives a new profile as for no file, so another
    //   user's coins are never written into this user's file;
    // then the weekly counters are reset when `savedWeek` differs from this week, the
    // statistics strings are split into the arrays, and the profile is saved at once.
    // Cloud copy: the caller writes it afterwards (`update_user`) where its flow says so.
    ProfileLoad load_user_profile(Profile& profile, int savedWeek, const Config& config,
                                  const core::Clock& clock);

    // `save_user_profile(...)`: writes the fifteen values, then the ledger (once the wallet
    // keeps one) and whatever an older version's keys still hold, to `profile.userFile`,
    // replacing the file: numbers as numbers, texts as texts. Every caller passes the
    // session's profile. The cloud write (`update_user`) is the caller's next step.
    Status save_user_profile(Profile& profile);

private:
    files::SecureMapFiles& m_files;
    files::DebugLog& m_log;
};

// The stored map of a profile: the fifteen keys in order, then "ledger" when the ledger is
// kept, then "refunds" and "settled" when not empty. Exposed for tests and tools.
files::MapValue::Map encode_profile(const Profile& profile);

}  // namespace tavrik::storage
