// The game-balance configuration: the built-in text, the cached copy, and the fee and prize
// tables every other part prices games with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"

namespace tavrik::storage {

inline constexpr std::string_view k_config_cache_file = "tavrik_config.json";  // `localConfigFile`
inline constexpr std::string_view k_remote_config_key = "kx_config";
inline constexpr std::size_t k_table_size = 15;  // one entry per category index

// The nine configured values as one line of JSON, what the game runs on when no other text
// has reached the device.
inline constexpr std::string_view k_builtin_config_text =
    R"({"initCoin":1500,"initTrophy":1000,"maxActiveGame":10,)"
    R"("timeRewardDuration":8,"timeReward":500,)"
    R"("pegRewardNum":24,"pegReward":1500,)"
    R"("fee":"0,0,0,0,0,300,1000,5000,10000,20000,500,2000,8000,15000,30000",)"
    R"("prize":"150,500,2500,7500,15000,600,2000,10000,20000,40000,1000,4000,16000,30000,60000"})";

using PriceTable = std::array<std::int64_t, k_table_size>;

// The configuration fields of the session; the defaults are the built-in values.
struct Config {
    std::int64_t initCoin = 1500;         // coins of a new profile
    std::int64_t initTrophy = 1000;       // trophies of a new profile and of an unknown opponent
    std::int64_t maxActiveGame = 10;      // most games the game list may hold
    std::int64_t timeRewardDuration = 8;  // hours between time-chest rewards
    std::int64_t timeReward = 500;        // coins of the time chest
    std::int64_t pegRewardNum = 24;       // pegs one opening of the peg chest uses up
    std::int64_t pegReward = 1500;        // coins of the peg chest
    // Coins one hint costs in a Classic game ("hintPrice"): a key later than the nine above, so
    // a text without it prices hints at this default.
    std::int64_t hintPrice = 50;
    PriceTable fee = {0, 0, 0, 0, 0, 300, 1000, 5000, 10000, 20000, 500, 2000, 8000, 15000, 30000};
    PriceTable prize = {150,   500,   2500, 7500, 15000, 600,   2000, 10000,
                        20000, 40000, 1000, 4000, 16000, 30000, 60000};

    bool operator==(const Config&) const = default;
};

// Reads a configuration text. It must be a JSON object whose nine keys are all present, the
// seven counts as numbers (or decimal text) from 0 to 10^15, taken down to whole numbers, and
// "fee" and "prize" as texts of exactly 15 comma-separated numbers each, none negative.
// "hintPrice" may be missing (the default stays) but, when given, is read as the counts are.
// Further keys are ignored. Anything else fails with parse or invalid and the reason, so a
// broken text can never price a game.
Result<Config> parse_config(std::string_view text);

// The entry fee and the prize of a game: the entry at gameType x 5 + colorIndex.
// gameType must be 0 to 2 and colorIndex 0 to 4.
std::int64_t get_entry_fee(const Config& config, int gameType, int colorIndex);
std::int64_t get_game_reward(const Config& config, int gameType, int colorIndex);

// The cached configuration text and the choice of the text a start runs on.
class ConfigStore {
public:
    static constexpr std::size_t k_max_text_bytes = 256 * 1024;

    // `log` must outlive the store.
    ConfigStore(files::DataFolder folder, files::DebugLog& log);

    // The saved configuration text of the start-up pass: the cache file's text when the file
    // exists, otherwise the built-in text. A cache file that can't be read as a
    // configuration is kept aside as "tavrik_config.json.bad" (logged) and the built-in text
    // is taken.
    std::string saved_config_text();

    // `process_config`: sets `config` from the text and rewrites the cache with the text,
    // unchanged. A text parse_config refuses changes neither the fields nor the cache and is
    // reported, with a "CONFIG:" log line. A cache that can't be written is only logged: the
    // fields are set and the game runs on them.
    Status process_config(Config& config, std::string_view text);

    // Chooses and processes the text of this start: `remote` is the fetched `kx_config` value,
    // or nothing when there is no network or the fetch failed. A remote text that is empty or
    // refused gives way to `saved`, and a refused saved text to the built-in one, so exactly
    // one text is processed and the fields always hold a usable configuration.
    void choose_config(Config& config, const std::optional<std::string>& remote,
                       const std::string& saved);

private:
    files::DataFolder m_folder;
    files::DebugLog& m_log;
};

}  // namespace tavrik::storage
