// IniFile: sections of key = value lines, as the settings file keeps them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files/debug_log.h"

namespace tavrik::files {

// The text form:
//   [Section]
//   key=1500
//   name="text with \"quotes\", \\ and \n escapes"
// Texts are written quoted and numbers bare, so a value keeps its kind through a save and a
// load. Lines starting with ';' or '#' are comments; blank lines are ignored. Reading is
// tolerant: a line that can't be taken (no '=', an empty or over-long key, a broken quote,
// a key outside any section, a NUL byte, a line longer than k_max_line, past the section or
// key limits) is skipped and reported to the log; the rest of the file still counts.
class IniFile {
public:
    static constexpr std::size_t k_max_file_bytes =
        256 * 1024;  // the rest of a longer file is not read
    static constexpr std::size_t k_max_key = 128;
    static constexpr std::size_t k_max_value = 4 * 1024;
    // Room for the longest key and the longest value with every byte escaped as \xHH.
    static constexpr std::size_t k_max_line = k_max_key + 4 * k_max_value + 8;
    static constexpr std::size_t k_max_sections = 64;
    static constexpr std::size_t k_max_keys = 1024;

    enum class Kind { text, number };
    struct Value {
        std::string text;  // a number's decimal text, or the text itself
        Kind kind = Kind::text;
        friend bool operator==(const Value&, const Value&) = default;
    };

    // Parses `text`. Each skipped line is logged as "<log_prefix> line N: why" (the first
    // few; then one line with the count of the rest).
    static IniFile parse(std::string_view text, DebugLog& log, std::string_view log_prefix);

    std::string serialize() const;

    // The value of the key, or null when the section or the key is absent.
    const Value* find(std::string_view section, std::string_view key) const;

    // The value's text (a number's decimal text too), or `fallback` when absent.
    std::string get_text(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

    // The number the value spells, whether written as a number or as decimal text;
    // `fallback` when absent or not a number.
    double get_number(std::string_view section, std::string_view key, double fallback) const;

    // Set a key, adding the section and the key at the end when they are new. Fail with
    // invalid, changing nothing, for a key that the reader would not take back (empty,
    // over-long, starting with '[', ';' or '#', holding '=' or a line break), a value longer
    // than k_max_value, or past the section or key limits.
    Status set_text(std::string_view section, std::string_view key, std::string_view value);
    Status set_number(std::string_view section, std::string_view key, double value);

    // Lines that parse() skipped.
    std::size_t skipped_lines() const { return m_skipped; }

    friend bool operator==(const IniFile& a, const IniFile& b) {
        return a.m_sections == b.m_sections;
    }

private:
    struct Entry {
        std::string key;
        Value value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        friend bool operator==(const Section&, const Section&) = default;
    };

    Status set(std::string_view section, std::string_view key, Value value);
    std::size_t key_count() const;
    // parse()'s steps for one trimmed line: a section header, which becomes `current` (nullptr
    // when it is refused), and a key's line in `current`. Each returns why the line is
    // skipped, "" when it was taken.
    std::string take_section(std::string_view line, Section*& current);
    std::string take_entry(std::string_view line, Section* current);

    std::vector<Section> m_sections;
    std::size_t m_skipped = 0;
};

// Reads and parses the INI file at `path` (its first k_max_file_bytes; a longer file is cut
// and the cut logged). Fails with not_found when absent and io when it can't be read.
Result<IniFile> load_ini(const std::string& path, DebugLog& log, std::string_view log_prefix);

// Replaces the file with the serialized text, atomically (write_file_atomic), mode 0600.
Status save_ini(const std::string& path, const IniFile& ini);

}  // namespace tavrik::files
