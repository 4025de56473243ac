// Reading configuration texts, the fee and prize lookups, and the configuration cache.
#include "storage/config.h"

#include <cassert>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/files/file_io.h"
#include "platform/files/number_text.h"

namespace tavrik::storage {
namespace {

// Far below 2^53, so a double holds every whole number up to this limit exactly, and the later
// cast to std::int64_t can't overflow.
constexpr double k_max_value = 1e15;

Error refuse(ErrorKind kind, std::string why) {
    return make_error(kind, std::move(why));
}

// A count from 0 to k_max_value, taken down to a whole number.
Result<std::int64_t> whole_count(double value, std::string_view what) {
    // The isfinite test has to stay: NaN compares false with both bounds and would otherwise pass.
    // A fraction below zero such as -0.5 is refused here instead of being floored to -1.
    if (!std::isfinite(value) || value < 0 || value > k_max_value) {
        return refuse(ErrorKind::invalid, std::string(what) + " is out of range");
    }
    // The cast is defined only because the range was checked above. 499.9 becomes 499.
    return static_cast<std::int64_t>(std::floor(value));
}

// Takes a JSON number or a string holding a decimal number. Any other kind, such as true, null or
// an object, reaches the refusal at the end.
Result<std::int64_t> read_count(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return refuse(ErrorKind::invalid, std::string("\"") + key + "\" is missing");
    if (it->is_number()) return whole_count(it->get<double>(), std::string("\"") + key + "\"");
    if (it->is_string()) {
        // A string that doesn't parse falls through to "is not a number", while one that parses to
        // a value outside the limits is reported by whole_count as out of range.
        auto number = files::parse_decimal(it->get_ref<const std::string&>());
        if (number) return whole_count(*number, std::string("\"") + key + "\"");
    }
    return refuse(ErrorKind::invalid, std::string("\"") + key + "\" is not a number");
}

// "a,b,c": exactly k_table_size entries; a separator at the very end adds no entry.
Result<PriceTable> read_table(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return refuse(ErrorKind::invalid, std::string("\"") + key + "\" is missing");
    if (!it->is_string())
        return refuse(ErrorKind::invalid, std::string("\"") + key + "\" is not a text");
    // A view into the string inside `object`, not a copy, so the JSON value must outlive the loop
    // below.
    std::string_view text = it->get_ref<const std::string&>();
    // Only one comma is taken off. Fifteen numbers followed by ",," leave an empty sixteenth
    // entry, which is refused.
    if (text.ends_with(',')) text.remove_suffix(1);
    PriceTable table{};
    std::size_t count = 0;
    std::size_t start = 0;
    // The exit stands at the bottom so that the last entry, which has no comma after it, is still
    // read. With "300,1000" the first pass takes "300" and moves start to 4; the second finds no
    // comma, takes "1000" and leaves.
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view entry = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Must come before the store into table[count]: a sixteenth entry would write past the end
        // of the array.
        if (count == k_table_size) {
            return refuse(ErrorKind::invalid,
                          std::string("\"") + key + "\" has more than 15 entries");
        }
        auto number = files::parse_decimal(entry);
        if (!number) {
            return refuse(ErrorKind::invalid, std::string("\"") + key + "\" entry " +
                                                  std::to_string(count) + " is not a number");
        }
        // The entry number in the messages counts from 0, so the sixth number of the text is
        // reported as entry 5.
        auto value =
            whole_count(*number, std::string("\"") + key + "\" entry " + std::to_string(count));
        if (!value) return value.error();
        table[count++] = *value;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // More than 15 entries were refused inside the loop, so only a text with too few gets refused
    // here.
    if (count != k_table_size) {
        return refuse(ErrorKind::invalid, std::string("\"") + key + "\" has " +
                                              std::to_string(count) + " entries, not 15");
    }
    return table;
}

Result<Config> parse_json_config(std::string_view text) {
    // The last argument turns exceptions off: a syntax error gives a discarded value, which has to
    // be tested before any other use.
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return refuse(ErrorKind::parse, "not valid JSON");
    if (!json.is_object()) return refuse(ErrorKind::parse, "not a JSON object");
    Config config;
    // Pairs a JSON key with the member it fills, so a further required count needs only a field in
    // Config and a line in the table below.
    struct Count {
        const char* key;
        std::int64_t Config::*field;
    };
    static constexpr Count k_counts[] = {
        {"initCoin", &Config::initCoin},
        {"initTrophy", &Config::initTrophy},
        {"maxActiveGame", &Config::maxActiveGame},
        {"timeRewardDuration", &Config::timeRewardDuration},
        {"timeReward", &Config::timeReward},
        {"pegRewardNum", &Config::pegRewardNum},
        {"pegReward", &Config::pegReward},
    };
    // The first key that fails, in table order, decides the reported error. The half-filled
    // `config` is local and is dropped with it.
    for (const Count& count : k_counts) {
        auto value = read_count(json, count.key);
        if (!value) return value.error();
        config.*count.field = *value;
    }
    // Only an absent key keeps the default. A "hintPrice" of null counts as present and is refused
    // by read_count.
    if (json.contains("hintPrice")) {
        auto price = read_count(json, "hintPrice");
        if (!price) return price.error();
        config.hintPrice = *price;
    }
    auto fee = read_table(json, "fee");
    if (!fee) return fee.error();
    auto prize = read_table(json, "prize");
    if (!prize) return prize.error();
    config.fee = *fee;
    config.prize = *prize;
    return config;
}

// Flattens the pair into a position of the 15-entry tables: type 1 with colour 3 gives 1 * 5 + 3 =
// 8, where the built-in fee is 10000 and the prize 20000.
std::size_t table_index(int gameType, int colorIndex) {
    assert(gameType >= 0 && gameType <= 2 && colorIndex >= 0 && colorIndex <= 4 &&
           "fee and prize lookups take a game type 0..2 and a colour index 0..4: check the stored "
           "game first");
    int index = gameType * 5 + colorIndex;
    // With NDEBUG the assert above is gone; an index outside 0 to 14 then reads entry 0 instead of
    // memory beyond the array.
    return index >= 0 && index < static_cast<int>(k_table_size) ? static_cast<std::size_t>(index)
                                                                : 0;
}

}  // namespace

Result<Config> parse_config(std::string_view text) {
    // Measured before parsing, so an overlong text costs no parser work. Exactly 262144 bytes
    // still pass.
    if (text.size() > ConfigStore::k_max_text_bytes)
        return refuse(ErrorKind::invalid, "longer than 256 KiB");
    try {
        return parse_json_config(text);
    } catch (const std::exception& e) {
        // The parser runs without exceptions; this only guards the library's boundary.
        return refuse(ErrorKind::parse, std::string("JSON error: ") + e.what());
    }
}

std::int64_t get_entry_fee(const Config& config, int gameType, int colorIndex) {
    return config.fee[table_index(gameType, colorIndex)];
}

std::int64_t get_game_reward(const Config& config, int gameType, int colorIndex) {
    return config.prize[table_index(gameType, colorIndex)];
}

ConfigStore::ConfigStore(files::DataFolder folder, files::DebugLog& log)
    : m_folder(std::move(folder)), m_log(log) {}

// Parses the cache only to check it and hands back the text; the fields are set later, when
// choose_config processes that text. Failures show in the log, not in the return value.
std::string ConfigStore::saved_config_text() {
    auto path = m_folder.path(k_config_cache_file);
    if (!path) return std::string(k_builtin_config_text);
    auto text = files::read_file(*path, k_max_text_bytes);
    if (!text) {
        // A missing file is the normal state of a first start and is not logged.
        if (text.error().kind != ErrorKind::not_found) {
            m_log.write("CONFIG: can't read " + *path + ": " + text.error().message +
                        "; using the built-in configuration");
            // Other read errors leave the file where it is, so a later start can try it again.
            if (text.error().kind == ErrorKind::invalid) (void)files::keep_aside(*path);
        }
        return std::string(k_builtin_config_text);
    }
    // The cache holds one processed text; a line break the writer added at the end is not part of
    // it.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    // An empty cache file ends here too, since an empty text is not valid JSON.
    if (auto parsed = parse_config(*text); !parsed) {
        // Moved before logging because the message tells whether the move worked and under which
        // name.
        auto aside = files::keep_aside(*path);
        m_log.write("CONFIG: cached configuration can't be used (" + parsed.error().message +
                    "); " + (aside ? "kept aside as " + *aside : "could not keep it aside") +
                    "; using the built-in configuration");
        return std::string(k_builtin_config_text);
    }
    return std::move(*text);
}

Status ConfigStore::process_config(Config& config, std::string_view text) {
    auto parsed = parse_config(text);
    if (!parsed) {
        m_log.write("CONFIG: configuration refused: " + parsed.error().message);
        return parsed.error();
    }
    // Reached only with a complete configuration, so a refused text can't leave `config` partly
    // changed.
    config = *parsed;
    auto path = m_folder.path(k_config_cache_file);
    // A missing path is turned into a Status, so both failures share the log line below.
    auto written = path ? files::write_file_atomic(*path, text, 0600) : Status(path.error());
    if (!written) m_log.write("CONFIG: can't write the cache: " + written.error().message);
    // Success even when the cache write failed; an error here would make choose_config drop a good
    // text for an older one.
    return Ok{};
}

void ConfigStore::choose_config(Config& config, const std::optional<std::string>& remote,
                                const std::string& saved) {
    // An empty remote text is passed over without a refusal in the log.
    if (remote && !remote->empty()) {
        if (process_config(config, *remote)) return;
        m_log.write("CONFIG: remote configuration refused; using the saved one");
    }
    // Processing the saved text also rewrites the cache with it, as does the built-in text below.
    if (process_config(config, saved)) return;
    m_log.write("CONFIG: saved configuration refused; using the built-in one");
    // The built-in text always parses (a test holds it to that), so the fields end up usable.
    (void)process_config(config, k_builtin_config_text);
}

}  // namespace tavrik::storage
