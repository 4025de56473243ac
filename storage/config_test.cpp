// The configuration: the built-in text, the fee and prize lookups, the texts that are
// refused, the cache and the choice of the text a start runs on.
#include "storage/config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"

namespace tavrik::storage {
namespace {

// The built-in text with one key replaced (or removed, when `value` is null).
std::string with(const char* key, const char* value) {
    // The library keeps object keys sorted, so dump() gives another key order than the built-in
    // text. Tests therefore compare the cache with the string returned here.
    auto json = nlohmann::json::parse(k_builtin_config_text);
    if (value) {
        // `value` is itself JSON: "120" gives a number, while a text needs its own quotes, as in
        // "\"120\"".
        json[key] = nlohmann::json::parse(value);
    } else {
        json.erase(key);
    }
    return json.dump();
}

TEST(Config, BuiltInTextHoldsExactlyTheNineBuiltInValues) {
    auto json = nlohmann::json::parse(k_builtin_config_text);
    // hintPrice is not among the nine; it comes from the default in Config.
    EXPECT_EQ(json.size(), 9u);
    EXPECT_TRUE(json["fee"].is_string());
    EXPECT_TRUE(json["initCoin"].is_number());
    // The adjacent literals in the header have to join into a single line.
    EXPECT_EQ(std::string(k_builtin_config_text).find('\n'), std::string::npos);
    auto config = parse_config(k_builtin_config_text);
    ASSERT_TRUE(config.ok()) << config.error().message;
    // Ties the two copies of the defaults together: changing a number in the built-in text but not
    // in the initializers of Config, or the other way round, fails here.
    EXPECT_EQ(*config, Config{});
}

TEST(Config, FeesAndPrizesOfEveryCategory) {
    // Written out by type and colour instead of taken from the flat tables, so a wrong index
    // formula can't agree with itself.
    const std::int64_t fee[3][5] = {
        {0, 0, 0, 0, 0}, {300, 1000, 5000, 10000, 20000}, {500, 2000, 8000, 15000, 30000}};
    const std::int64_t prize[3][5] = {{150, 500, 2500, 7500, 15000},
                                      {600, 2000, 10000, 20000, 40000},
                                      {1000, 4000, 16000, 30000, 60000}};
    Config config;
    for (int type = 0; type < 3; ++type) {
        for (int index = 0; index < 5; ++index) {
            EXPECT_EQ(get_entry_fee(config, type, index), fee[type][index]) << type << "," << index;
            EXPECT_EQ(get_game_reward(config, type, index), prize[type][index])
                << type << "," << index;
        }
    }
    // The last position, 2 * 5 + 4 = 14.
    EXPECT_EQ(get_game_reward(config, 2, 4), 60000);
}

TEST(Config, HintPriceDefaultsWhereTheTextHasNoneAndIsReadWhereItHas) {
    auto config = parse_config(k_builtin_config_text);
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->hintPrice, 50);
    // Here the key is added, as the built-in text has none, and its quoted value takes the
    // decimal-text branch of read_count.
    config = parse_config(with("hintPrice", "\"120\""));
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->hintPrice, 120);
}

TEST(Config, ReadsNumbersAsNumbersOrDecimalTextAndIgnoresOtherKeys) {
    auto config = parse_config(with("initCoin", "\"2500\""));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->initCoin, 2500);
    // Counts are floored, not rounded, so 499.9 must give 499.
    config = parse_config(with("timeReward", "499.9"));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->timeReward, 499);
    // An unknown key with nested content must change no field, hence the comparison with a whole
    // default Config.
    config = parse_config(with("extra", "{\"nested\":[1,2,3]}"));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(*config, Config{});
    config = parse_config(with(
        "fee", "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15.9,\""));  // the closing comma adds nothing
    ASSERT_TRUE(config.ok()) << config.error().message;
    // Index 14 is the last entry, and 15.9 is floored to 15.
    EXPECT_EQ(config->fee[14], 15);
}

TEST(Config, RefusesTextsThatCantPriceAGame) {
    struct Case {
        const char* what;
        std::string text;
    };
    // After the first four, each text differs from the built-in one in a single key, so only that
    // key can cause the refusal. 1e999 stands inside a string and so gets past the JSON parser in
    // with(); 1e300 is finite but above the limit of 1e15.
    std::vector<Case> cases = {
        {"empty", ""},
        {"not JSON", "{\"initCoin\":"},
        {"a list", "[1,2]"},
        {"a text", "\"fee\""},
        {"fee as a list",
         with("fee", "[0,0,0,0,0,300,1000,5000,10000,20000,500,2000,8000,15000,30000]")},
        {"fee as a number", with("fee", "5")},
        {"prize null", with("prize", "null")},
        {"14 fees", with("fee", "\"0,0,0,0,0,300,1000,5000,10000,20000,500,2000,8000,15000\"")},
        {"16 prizes", with("prize", "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\"")},
        {"a negative fee",
         with("fee", "\"0,0,0,0,0,-300,1000,5000,10000,20000,500,2000,8000,15000,30000\"")},
        {"an empty fee entry",
         with("fee", "\"0,0,0,0,0,,1000,5000,10000,20000,500,2000,8000,15000,30000\"")},
        {"a word for a fee",
         with("fee", "\"0,0,0,0,0,free,1000,5000,10000,20000,500,2000,8000,15000,30000\"")},
        {"an endless fee",
         with("fee", "\"0,0,0,0,0,1e999,1000,5000,10000,20000,500,2000,8000,15000,30000\"")},
        {"an empty fee text", with("fee", "\"\"")},
        {"initCoin negative", with("initCoin", "-1")},
        {"initCoin huge", with("initCoin", "1e300")},
        {"initCoin true", with("initCoin", "true")},
        {"initCoin an object", with("initCoin", "{}")},
        {"initCoin a word", with("initCoin", "\"many\"")},
        {"hintPrice negative", with("hintPrice", "-5")},
        {"hintPrice a word", with("hintPrice", "\"cheap\"")},
    };
    // Each required key is removed in turn. hintPrice is left out because a text may lack it.
    for (const char* key : {"initCoin", "initTrophy", "maxActiveGame", "timeRewardDuration",
                            "timeReward", "pegRewardNum", "pegReward", "fee", "prize"}) {
        cases.push_back({key, with(key, nullptr)});
    }
    for (const auto& c : cases) {
        auto config = parse_config(c.text);
        // EXPECT lets the loop go on after a failure, so the printed name is what tells the cases
        // apart.
        EXPECT_FALSE(config.ok()) << c.what;
    }
}

// GoogleTest builds a new fixture for each test, so folder, log and fields start fresh every time.
class ConfigStoreTest : public ::testing::Test {
protected:
    // Reads the file directly and not through the store, so tests see the bytes on disk without
    // trimming or fallback. "(none)" stands for a file that can't be read.
    std::string cache() {
        return files::read_file(temp.file("tavrik_config.json"), 1 << 20).value_or("(none)");
    }

    // Order matters: `store` is built from temp.path() and refers to `log`, so both must be
    // declared before it and are destroyed after it.
    files::TempFolder temp;
    files::MemoryLog log;
    ConfigStore store{files::DataFolder(temp.path()), log};
    Config config;
};

TEST_F(ConfigStoreTest, FirstStartWithoutNetworkRunsOnTheBuiltInTextAndCachesIt) {
    std::string saved = store.saved_config_text();
    EXPECT_EQ(saved, k_builtin_config_text);
    store.choose_config(config, std::nullopt, saved);
    EXPECT_EQ(config, Config{});
    // No file existed before, so this text was written by process_config inside choose_config.
    EXPECT_EQ(cache(), k_builtin_config_text);
}

TEST_F(ConfigStoreTest, AFetchedTextIsUsedCachedWholeAndSurvivesARestart) {
    std::string remote = with("initCoin", "900");
    // Cuts the closing brace and appends a key that Config doesn't know. A cache rebuilt from the
    // fields would lose it, so the comparison below shows that the text is stored unchanged.
    remote = remote.substr(0, remote.size() - 1) + ",\"other\":\"kept\"}";
    store.choose_config(config, remote, store.saved_config_text());
    EXPECT_EQ(config.initCoin, 900);
    EXPECT_EQ(cache(), remote);
    // The next start has no network: the cache is the saved text.
    Config next;
    std::string saved = store.saved_config_text();
    EXPECT_EQ(saved, remote);
    store.choose_config(next, std::nullopt, saved);
    EXPECT_EQ(next.initCoin, 900);
}

TEST_F(ConfigStoreTest, AnEmptyRemoteValueGivesWayToTheSavedText) {
    ASSERT_TRUE(
        files::write_file_atomic(temp.file("tavrik_config.json"), with("pegReward", "7")).ok());
    // An optional holding an empty string, unlike std::nullopt, stands for a fetch that answered
    // with nothing in it.
    store.choose_config(config, std::string(), store.saved_config_text());
    EXPECT_EQ(config.pegReward, 7);
}

TEST_F(ConfigStoreTest, ARefusedRemoteTextNeitherPricesGamesNorReplacesTheCache) {
    std::string good = with("timeReward", "450");
    ASSERT_TRUE(files::write_file_atomic(temp.file("tavrik_config.json"), good).ok());
    // The first entry, -5, is refused before the short count is noticed.
    std::string bad = with("fee", "\"-5,0,0\"");
    store.choose_config(config, bad, store.saved_config_text());
    EXPECT_EQ(config.timeReward, 450);
    // The saved text changes only timeReward, so its fees are still the default ones.
    EXPECT_EQ(config.fee, Config{}.fee);
    EXPECT_EQ(cache(), good);
    EXPECT_TRUE(log.contains("CONFIG: configuration refused"));
}

TEST_F(ConfigStoreTest, ADamagedCacheIsKeptAsideAndTheBuiltInTextTaken) {
    ASSERT_TRUE(files::write_file_atomic(temp.file("tavrik_config.json"), "{\"initCoin\":12").ok());
    std::string saved = store.saved_config_text();
    EXPECT_EQ(saved, k_builtin_config_text);
    // The damaged bytes must survive under the new name, not just disappear from the old one.
    EXPECT_EQ(files::read_file(temp.file("tavrik_config.json.bad"), 100).value_or(""),
              "{\"initCoin\":12");
    EXPECT_TRUE(log.contains("CONFIG: cached configuration can't be used"));
    store.choose_config(config, std::nullopt, saved);
    EXPECT_EQ(config, Config{});
    // The move left the old name free, and choose_config then wrote the built-in text there.
    EXPECT_EQ(cache(), k_builtin_config_text);
}

TEST_F(ConfigStoreTest, ACachedTextOnSeveralLinesIsReadWhole) {
    // dump(2) spreads the object over indented lines. The inner breaks are plain JSON whitespace
    // and stay; only the added final one is trimmed on reading.
    std::string pretty = nlohmann::json::parse(with("maxActiveGame", "4")).dump(2) + "\n";
    ASSERT_TRUE(files::write_file_atomic(temp.file("tavrik_config.json"), pretty).ok());
    store.choose_config(config, std::nullopt, store.saved_config_text());
    EXPECT_EQ(config.maxActiveGame, 4);
}

TEST_F(ConfigStoreTest, ARefusedSavedTextFallsBackToTheBuiltInOne) {
    Config changed;
    // Starts away from the default, so the equality below proves that the fields were overwritten.
    changed.initCoin = 1;
    // Passed directly, because saved_config_text checks a cached text and would not return this
    // one.
    store.choose_config(changed, std::nullopt, "not json");
    EXPECT_EQ(changed, Config{});
    EXPECT_TRUE(log.contains("using the built-in one"));
}

}  // namespace
}  // namespace tavrik::storage
