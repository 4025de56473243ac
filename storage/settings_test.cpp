// The settings file: defaults, the start-up pass and its counters, every key's stored kind,
// and files with bad lines.
#include "storage/settings.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/files/file_io.h"
#include "platform/files/ini.h"
#include "platform/files/temp_folder.h"

namespace tavrik::storage {
namespace {

// Checks the week arithmetic against a table, then drives a SettingsStore over a temporary folder
// and looks at both the fields it fills and the values it leaves on disk. The fixture supplies the
// folder, a log kept in memory and a fixed clock. A test may plant file text with write_ini, calls
// the store, and can read the file back with stored(), which bypasses the store. A second
// settings_pass into a new Settings stands for the next start, so values reach it only through the
// file.
std::int64_t ms_of(std::chrono::year_month_day date) {
    return std::chrono::sys_days(date).time_since_epoch().count() * 86'400'000LL;
}

using std::chrono::June;
using std::chrono::year;

TEST(WeekOfYear, FollowsIsoWeeks) {
    using namespace std::chrono;
    struct Case {
        year_month_day date;
        int week;
    };
    // Most rows sit at year ends, where the year of the Thursday decides. 2024-12-30 has its
    // Thursday on 2025-01-02, 1 day into that year, so 1 / 7 + 1 = 1; 2026-12-31 is itself a
    // Thursday, 364 days in, so 364 / 7 + 1 = 53.
    const Case cases[] = {
        {year{1970} / January / 1, 1},   // a Thursday
        {year{2021} / January / 1, 53},  // Friday: still the last week of 2020
        {year{2021} / January / 3, 53},  // Sunday
        {year{2021} / January / 4, 1},   // Monday
        {year{2024} / June / 15, 24},
        {year{2024} / December / 30, 1},   // Monday of the week holding 2025's first Thursday
        {year{2026} / December / 31, 53},  // Thursday
        {year{2027} / January / 1, 53},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(week_of_year(ms_of(c.date)), c.week)
            << static_cast<int>(c.date.year()) << "-" << static_cast<unsigned>(c.date.month())
            << "-" << static_cast<unsigned>(c.date.day());
        EXPECT_EQ(week_of_year(ms_of(c.date) + 86'399'999), c.week);  // the whole day
    }
}

class SettingsTest : public ::testing::Test {
protected:
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value and can't stand in a
    // function that returns one; a failed load gives an empty IniFile instead.
    files::IniFile stored() {
        files::NullLog quiet;
        auto ini = files::load_ini(temp.file("tavrik.ini"), quiet, "test");
        EXPECT_TRUE(ini.ok());
        return ini.ok() ? *ini : files::IniFile{};
    }
    void write_ini(const std::string& text) {
        ASSERT_TRUE(files::write_file_atomic(temp.file("tavrik.ini"), text).ok());
    }

    files::TempFolder temp;
    files::MemoryLog log;
    // Declared after temp and log because it is built from the folder's path and holds a reference
    // to the log; members are destroyed in reverse order, so the log outlives it.
    SettingsStore store{files::DataFolder(temp.path()), log};
    core::FakeClock clock{ms_of(year{2024} / June / 15) + 3'600'000};  // week 24
    Settings settings;
};

TEST_F(SettingsTest, FirstStartTakesEveryDefault) {
    int currentWeek = store.settings_pass(settings, clock);
    EXPECT_EQ(currentWeek, 24);
    Settings expected;
    // rate is 0 on a first start, so the pass raises the default 0 to 1.
    expected.rateCounter = 1;
    expected.savedWeek = 24;  // so the weekly counters are not reset
    EXPECT_EQ(settings, expected);
    // A file that is not found is the normal first start and logs nothing.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SettingsTest, EveryKeyIsStoredWithItsKind) {
    (void)store.settings_pass(settings, clock);
    // Each store call below reloads the file and replaces it, so the table that follows also shows
    // that a later write keeps the earlier ones. current_week is there from the pass alone.
    settings.sound = 0;
    settings.colorBlind = 1;
    ASSERT_TRUE(store.save_settings(settings).ok());
    ASSERT_TRUE(store.write_uid("Zx81mKq0aPbc").ok());
    ASSERT_TRUE(store.write_facebook(1).ok());
    ASSERT_TRUE(store.write_rate(1).ok());
    ASSERT_TRUE(store.write_rate_counter(0).ok());
    ASSERT_TRUE(store.write_ori_avatar(7).ok());
    struct Case {
        const char* key;
        files::IniFile::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"uid", files::IniFile::Kind::text, "Zx81mKq0aPbc"},
        {"facebook", files::IniFile::Kind::number, "1"},
        {"sound", files::IniFile::Kind::number, "0"},
        {"color_blind", files::IniFile::Kind::number, "1"},
        {"rate", files::IniFile::Kind::number, "1"},
        {"rate_counter", files::IniFile::Kind::number, "0"},
        {"ori_avatar", files::IniFile::Kind::number, "7"},
        {"current_week", files::IniFile::Kind::number, "24"},
    };
    files::IniFile ini = stored();
    for (const auto& c : cases) {
        const files::IniFile::Value* value = ini.find("Save", c.key);
        ASSERT_NE(value, nullptr) << c.key;
        EXPECT_EQ(value->kind, c.kind) << c.key;
        EXPECT_EQ(value->text, c.text) << c.key;
    }
    // And the next start reads every one back.
    Settings next;
    (void)store.settings_pass(next, clock);
    EXPECT_EQ(next.uid, "Zx81mKq0aPbc");
    EXPECT_EQ(next.facebookSignIn, 1);
    EXPECT_EQ(next.sound, 0);
    EXPECT_EQ(next.colorBlind, 1);
    EXPECT_EQ(next.rate, 1);
    EXPECT_EQ(next.rateCounter, 0);  // rate is 1: no more counting
    EXPECT_EQ(next.oriAvatarIndex, 7);
}

TEST_F(SettingsTest, RatingCounterOverStartsThatNeverAgree) {
    // The prompt opens on the menu once the count reaches 5 and writes 0 as it opens.
    const int expected[] = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1};
    for (int start = 0; start < 11; ++start) {
        Settings s;
        (void)store.settings_pass(s, clock);
        EXPECT_EQ(s.rateCounter, expected[start]) << "start " << start;
        // Start 4 reads 4 and counts to 5, the prompt writes 0, and start 5 counts to 1 again.
        if (s.rate == 0 && s.rateCounter >= 5) {
            ASSERT_TRUE(store.write_rate_counter(0).ok());
        }
    }
}

TEST_F(SettingsTest, AStartThatNeverReachedTheMenuStillPromptsNextTime) {
    write_ini("[Save]\nrate_counter=5\n");
    (void)store.settings_pass(settings, clock);
    EXPECT_EQ(settings.rateCounter, 6);  // prompts
    // 6 % 6 = 0, so the following start counts from 1.
    EXPECT_EQ(stored().find("Save", "rate_counter")->text, "0");
}

TEST_F(SettingsTest, SavedWeekIsThePreviousStartsWeek) {
    write_ini("[Save]\ncurrent_week=23\n");
    (void)store.settings_pass(settings, clock);
    EXPECT_EQ(settings.savedWeek, 23);
    EXPECT_EQ(stored().find("Save", "current_week")->text, "24");
}

TEST_F(SettingsTest, SoundToggledButNeverSavedReadsTheOldValue) {
    (void)store.settings_pass(settings, clock);
    settings.sound = 0;  // the toggle changes only the field; the app is then closed
    Settings next;
    (void)store.settings_pass(next, clock);
    // The pass writes neither toggle, so the key is still absent and the default 1 is read.
    EXPECT_EQ(next.sound, 1);
}

TEST_F(SettingsTest, WritesKeepTheOtherKeys) {
    write_ini("[Save]\nuid=\"u1\"\nfacebook=1\n[Other]\nkeep=\"me\"\n");
    settings.sound = 0;
    ASSERT_TRUE(store.save_settings(settings).ok());
    files::IniFile ini = stored();
    EXPECT_EQ(ini.get_text("Save", "uid", ""), "u1");
    EXPECT_EQ(ini.get_number("Save", "facebook", 0), 1);
    EXPECT_EQ(ini.get_number("Save", "sound", 1), 0);
    EXPECT_EQ(ini.get_text("Other", "keep", ""), "me");
}

TEST_F(SettingsTest, BadValuesReadAsDefaultsWithALogLine) {
    // The junk is the ninth line of the file, which the log check below relies on. The tenth is
    // longer than k_max_line.
    write_ini(
        "[Save]\nuid=\"u1\"\nsound=loud\nfacebook=7\nori_avatar=99\nrate=\"1\"\nrate_counter=-"
        "3\ncurrent_week=1e9\n"
        "this line is junk\nuid_is=" +
        std::string(files::IniFile::k_max_line + 10, 'x') + "\n");
    (void)store.settings_pass(settings, clock);
    EXPECT_EQ(settings.uid, "u1");
    EXPECT_EQ(settings.sound, 1);
    EXPECT_EQ(settings.facebookSignIn, 0);
    EXPECT_EQ(settings.oriAvatarIndex, 0);
    EXPECT_EQ(settings.rate, 1);  // decimal text is a number
    // -3 is below the range and gives the default 0; with rate at 1 the pass doesn't raise it.
    EXPECT_EQ(settings.rateCounter, 0);
    EXPECT_EQ(settings.savedWeek, 24);
    // rate is left out of the list because its quoted 1 was accepted.
    for (const char* key :
         {"\"sound\"", "\"facebook\"", "\"ori_avatar\"", "\"rate_counter\"", "\"current_week\""}) {
        EXPECT_TRUE(log.contains(key)) << key;
    }
    EXPECT_TRUE(log.contains("line 9: no '='"));
    // The file with unreadable lines was kept before the pass rewrote it; the uid survives in both.
    EXPECT_TRUE(log.contains("kept as"));
    auto copy = files::read_file(temp.file("tavrik.ini.bad"), 1 << 20);
    ASSERT_TRUE(copy.ok());
    EXPECT_NE(copy->find("this line is junk"), std::string::npos);
    EXPECT_EQ(stored().get_text("Save", "uid", ""), "u1");
    EXPECT_EQ(stored().skipped_lines(), 0u);
}

TEST_F(SettingsTest, AnUnreadableFileIsNotOverwritten) {
    // A directory under the file's name makes the load fail with an error other than not_found,
    // the case in which `write` returns before it saves.
    ASSERT_TRUE(std::filesystem::create_directory(temp.file("tavrik.ini")));  // reads fail with io
    (void)store.settings_pass(settings, clock);
    EXPECT_EQ(settings.sound, 1);
    EXPECT_FALSE(store.write_uid("u2").ok());
    EXPECT_TRUE(std::filesystem::is_directory(temp.file("tavrik.ini")));
    EXPECT_TRUE(log.contains("SAVE: tavrik.ini"));
}

}  // namespace
}  // namespace tavrik::storage
