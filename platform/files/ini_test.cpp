// INI text: kinds survive a round trip, junk and huge lines are skipped with a log line, and
// nothing the writer accepts comes back different.
#include "platform/files/ini.h"

#include <gtest/gtest.h>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"

namespace tavrik::files {
namespace {

// Checks the INI reader and writer through their public calls, mostly by parsing short texts and
// looking at both the values and the log. This helper fixes the log prefix, which the junk-line
// test expects word for word. MemoryLog collects the lines in memory, so a test can demand silence
// as well as a message. The last test goes through real files in a temporary folder, because the
// size cut happens in load_ini() and not in parse().
IniFile parse(std::string_view text, MemoryLog& log) {
    return IniFile::parse(text, log, "SAVE: tavrik.ini");
}

// "digits" is the telling case: its text would parse as a number, so the quotes alone keep it a
// text. "uid" covers the named escapes except \r, plus one \x escape.
TEST(Ini, KeepsTextsAndNumbersApartThroughARoundTrip) {
    IniFile ini;
    ASSERT_TRUE(ini.set_text("Save", "uid", "abc \"quoted\" \\ slash\nnew line\ttab\x01").ok());
    ASSERT_TRUE(ini.set_text("Save", "digits", "0123").ok());
    ASSERT_TRUE(ini.set_number("Save", "sound", 1).ok());
    ASSERT_TRUE(ini.set_number("Save", "current_week", 24).ok());
    ASSERT_TRUE(ini.set_number("Other", "big", 1700000000000.0).ok());
    ASSERT_TRUE(ini.set_text("Save", "empty", "").ok());
    MemoryLog log;
    IniFile back = parse(ini.serialize(), log);
    // Equality covers names, order, texts and kinds, but not the count of skipped lines; the empty
    // log checks that part.
    EXPECT_EQ(back, ini);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(back.find("Save", "uid")->kind, IniFile::Kind::text);
    EXPECT_EQ(back.find("Save", "digits")->kind, IniFile::Kind::text);
    EXPECT_EQ(back.find("Save", "digits")->text, "0123");
    EXPECT_EQ(back.find("Save", "sound")->kind, IniFile::Kind::number);
    EXPECT_EQ(back.get_number("Other", "big", 0), 1700000000000.0);
    // The raw tab in "uid" must have left as the two characters \t.
    EXPECT_EQ(ini.serialize().find('\t'), std::string::npos);
}

// The spaces around '=' and after 4 are trimmed before the number is read. The fallback 9 differs
// from each stored number, so a 9 shows that nothing usable was found.
TEST(Ini, ReadsNumbersWrittenAsNumbersOrAsDecimalText) {
    MemoryLog log;
    IniFile ini =
        parse("[Save]\nsound = 0\nrate=\"1\"\nrate_counter=  4 \nname=\"Ana\"\nbad=1x\n", log);
    EXPECT_EQ(ini.get_number("Save", "sound", 9), 0);
    EXPECT_EQ(ini.get_number("Save", "rate", 9), 1);
    EXPECT_EQ(ini.get_number("Save", "rate_counter", 9), 4);
    EXPECT_EQ(ini.get_number("Save", "name", 9), 9);
    EXPECT_EQ(ini.get_number("Save", "bad", 9), 9);
    EXPECT_EQ(ini.get_number("Save", "absent", 9), 9);
    EXPECT_EQ(ini.get_number("Nope", "sound", 9), 9);
    EXPECT_EQ(ini.get_text("Save", "name", "?"), "Ana");
    EXPECT_EQ(ini.get_text("Save", "absent", "?"), "?");
}

TEST(Ini, SkipsJunkLinesAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string line;
    };
    // The lines that have a key use "k" or a run of k's, so one lookup of "k" below serves the
    // whole table. The NUL case passes its length, 5, because a plain literal would stop at the
    // NUL.
    const Case cases[] = {
        {"no '='", "just words"},
        {"empty key", "=5"},
        {"broken quote", "k=\"open"},
        {"text after the closing quote", "k=\"a\" b"},
        {"unknown escape", "k=\"\\q\""},
        {"short hex escape", "k=\"\\x4\""},
        {"section without ']'", "[Save"},
        {"empty section name", "[]"},
        {"NUL byte", std::string("k=a\0b", 5)},
        {"over-long key", std::string(IniFile::k_max_key + 1, 'k') + "=1"},
        {"huge value", "k=" + std::string(IniFile::k_max_value + 1, 'v')},
        {"huge line", "k=\"" + std::string(IniFile::k_max_line, 'v') + "\""},
        {"binary junk", "\x01\x02\xff\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLog log;
        IniFile ini = parse("[Save]\nsound=0\nrate=1\n" + c.line + "\n", log);
        EXPECT_EQ(ini.skipped_lines(), 1u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("SAVE: tavrik.ini line 4: ", 0), 0u) << log.lines[0];
        EXPECT_EQ(ini.get_number("Save", "sound", 9), 0);
        EXPECT_EQ(ini.get_number("Save", "rate", 9), 1);
        EXPECT_EQ(ini.find("Save", "k"), nullptr);
    }
}

// Mixes a byte order mark, CRLF endings, comments, an empty line and blanks inside the header
// brackets. None of them may count as a skipped line.
TEST(Ini, AcceptsTheUsualVariations) {
    MemoryLog log;
    IniFile ini = parse(
        "\xEF\xBB\xBF; comment\r\n# another\r\n\r\n[ Save ]\r\n  uid = \"u1\"  "
        "\r\nsound=1\r\nsound=0\r\n",
        log);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(ini.get_text("Save", "uid", ""), "u1");
    EXPECT_EQ(ini.get_number("Save", "sound", 9), 0);  // the last of repeated keys
}

TEST(Ini, KeysOutsideAnySectionAreSkipped) {
    MemoryLog log;
    IniFile ini = parse("uid=\"x\"\n[Save]\nsound=1\n", log);
    EXPECT_EQ(ini.skipped_lines(), 1u);
    EXPECT_EQ(ini.get_text("Save", "uid", "none"), "none");
    // After a broken header nobody knows which section the keys were meant for.
    ini = parse("[Save]\nsound=1\n[Othe\nsound=0\n", log);
    // Two skips: the broken header and the sound=0 below it. If that key went to the section
    // before, sound would read 0.
    EXPECT_EQ(ini.skipped_lines(), 2u);
    EXPECT_EQ(ini.get_number("Save", "sound", 9), 1);
}

// 10000 junk lines give 5 single messages and one summary for the other 9995, hence at most 6 log
// lines.
TEST(Ini, LogsOnlyTheFirstFewOfManyJunkLines) {
    MemoryLog log;
    std::string text = "[Save]\n";
    for (int i = 0; i < 10000; ++i) text += "junk\n";
    IniFile ini = parse(text, log);
    EXPECT_EQ(ini.skipped_lines(), 10000u);
    EXPECT_LE(log.lines.size(), 6u);
    EXPECT_TRUE(log.contains("9995 more lines skipped"));
}

TEST(Ini, LimitsSectionsAndKeys) {
    MemoryLog log;
    std::string text;
    // The <= makes one section more than the limit: s0 to s63 fit and s64 is refused. Its key is
    // then skipped too, as no section is open.
    for (std::size_t i = 0; i <= IniFile::k_max_sections; ++i)
        text += "[s" + std::to_string(i) + "]\nk=1\n";
    IniFile ini = parse(text, log);
    EXPECT_EQ(ini.get_number("s0", "k", 0), 1);
    EXPECT_EQ(ini.find("s" + std::to_string(IniFile::k_max_sections), "k"), nullptr);
    // The setter meets the same limit: the 64 sections that were read leave no room for a new
    // name.
    EXPECT_FALSE(ini.set_number("one more", "k", 1).ok());
}

// The keys cover blanks at either end, the separator, the three leading marks and a line break.
// They go through set_text(), so the test also shows that a refusal reaches the caller.
TEST(Ini, SetRefusesWhatTheReaderWouldNotTakeBack) {
    IniFile ini;
    const char* bad_keys[] = {"", " lead", "trail ", "a=b", "[x", ";x", "#x", "a\nb"};
    for (const char* key : bad_keys) EXPECT_FALSE(ini.set_text("Save", key, "v").ok()) << key;
    EXPECT_FALSE(ini.set_text("Sa]ve", "k", "v").ok());
    EXPECT_FALSE(ini.set_text("", "k", "v").ok());
    EXPECT_FALSE(ini.set_text("Save", "k", std::string(IniFile::k_max_value + 1, 'v')).ok());
    EXPECT_FALSE(ini.set_number("Save", "k", std::numeric_limits<double>::infinity()).ok());
    // Nothing may remain after the refusals, not even an empty [Save] header.
    EXPECT_TRUE(ini.serialize().empty());
    // The longest value, all escapes, still reads back.
    ASSERT_TRUE(ini.set_text("Save", "k", std::string(IniFile::k_max_value, '\x01')).ok());
    MemoryLog log;
    // Each \x01 byte takes 4 characters, so the line has 4 * 4096 = 16384 for the value plus 4 for
    // the key, '=' and quotes. That is 16388, within k_max_line of 128 + 16384 + 8 = 16520.
    EXPECT_EQ(parse(ini.serialize(), log), ini);
}

TEST(Ini, LoadDropsTheLineCutAtTheSizeLimit) {
    TempFolder temp;
    std::string text = "[Save]\nsound=1\n";
    // Comment lines fill the space without adding keys or log lines.
    while (text.size() < IniFile::k_max_file_bytes - 4)
        text += "; padding padding padding padding\n";
    text.resize(IniFile::k_max_file_bytes - 4);
    // The '\n' takes the fourth byte before the limit and "rat" the last three. load_ini() must
    // therefore cut back to that '\n', losing "rate" and everything after it.
    text += "\nrate=10\nrate_counter=3\n";  // "rate=10" straddles the limit
    ASSERT_TRUE(write_file_atomic(temp.file("tavrik.ini"), text).ok());
    MemoryLog log;
    auto ini = load_ini(temp.file("tavrik.ini"), log, "SAVE: tavrik.ini");
    ASSERT_TRUE(ini.ok());
    EXPECT_EQ(ini->get_number("Save", "sound", 9), 1);
    EXPECT_EQ(ini->find("Save", "rate"), nullptr);
    EXPECT_EQ(ini->find("Save", "rate_counter"), nullptr);
    EXPECT_TRUE(log.contains("the rest is not read"));
    // A missing file is an error for the caller to handle, unlike an over-long one, which still
    // loads.
    EXPECT_EQ(load_ini(temp.file("none.ini"), log, "SAVE:").error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace tavrik::files
