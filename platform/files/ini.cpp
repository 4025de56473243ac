// Reading and writing INI text, tolerant of lines it can't take.
#include "platform/files/ini.h"

#include <cmath>

#include "platform/files/file_io.h"
#include "platform/files/number_text.h"

namespace tavrik::files {
namespace {

// Turns INI text into an ordered list of sections with their entries, and back into text. parse()
// cuts the text into lines and hands each trimmed one to take_section() or take_entry(), which
// return a reason rather than stopping, so reading goes on past a bad line. The two are linked by
// a section pointer held in parse(): a header sets it and the entries below go there. set()
// applies the reader's limits on names, keys and values, and serialize() escapes the bytes that
// would break a line. load_ini() and save_ini() put file access around this.
constexpr int k_logged_skips = 5;

// '\r' counts as blank because lines are split at '\n' alone: the '\r' of a CRLF ending is trimmed
// away with the spaces.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text inside a quoted value, or nothing when the quote is broken. `s` starts at the
// opening quote; only blanks may follow the closing one.
std::optional<std::string> unquote(std::string_view s) {
    std::string out;
    // Index 0 is the opening quote, so reading starts after it.
    std::size_t i = 1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // Both digits must exist before they are read. In "\x41" the digits give 4 * 16 +
                // 1 = 65, 'A'; the i += 2 below stops on the last digit and the loop's ++i steps
                // past it.
                if (i + 2 >= s.size()) return std::nullopt;
                int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Reaching the end without a break means the quote never closed. Text after the closing quote,
    // as in "a" b, breaks the value too.
    if (i >= s.size() || !trim(s.substr(i + 1)).empty()) return std::nullopt;
    return out;
}

// The inverse of unquote(): each escape written here is one it accepts.
void quote_into(std::string& out, std::string_view text) {
    static constexpr char k_hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Testing the unsigned byte lets UTF-8 bytes from 0x80 up through unchanged, where
                // a signed char would be negative and count as below 0x20. Byte 0x1f becomes \x1f.
                if (u < 0x20 || u == 0x7f) {
                    out += "\\x";
                    out += k_hex[u >> 4];
                    out += k_hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Accepts only keys that survive a round trip: outer blanks would be trimmed on reading, a leading
// '[', ';' or '#' would turn the line into a header or comment, and '=' would end the key early.
// The explicit length 3 keeps the NUL in the searched set.
bool valid_key(std::string_view key) {
    return !key.empty() && key.size() <= IniFile::k_max_key && trim(key) == key &&
           key.front() != '[' && key.front() != ';' && key.front() != '#' &&
           key.find_first_of(std::string_view("=\n\0", 3)) == std::string_view::npos;
}

bool valid_section(std::string_view name) {
    return !name.empty() && name.size() <= IniFile::k_max_key && trim(name) == name &&
           name.find_first_of(std::string_view("]\n\0", 3)) == std::string_view::npos;
}

}  // namespace

IniFile IniFile::parse(std::string_view text, DebugLog& log, std::string_view log_prefix) {
    IniFile ini;
    // A UTF-8 byte order mark would hide the '[' of a header on the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Section* current = nullptr;
    std::size_t line_number = 0;
    auto skip = [&](std::string_view why) {
        // The count rises for every skip, logged or not, since the closing summary is worked out
        // from it.
        if (ini.m_skipped++ < k_logged_skips) {
            log.write(std::string(log_prefix) + " line " + std::to_string(line_number) + ": " +
                      std::string(why) + "; skipped");
        }
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++line_number;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        // For a last line without '\n', this puts pos past the end and the loop stops.
        pos = end + 1;
        if (raw.size() > k_max_line) {
            skip("longer than " + std::to_string(k_max_line) + " bytes");
            continue;
        }
        if (raw.find('\0') != std::string_view::npos) {
            skip("holds a NUL byte");
            continue;
        }
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        const std::string why =
            line.front() == '[' ? ini.take_section(line, current) : ini.take_entry(line, current);
        if (!why.empty()) skip(why);
    }
    if (ini.m_skipped > k_logged_skips) {
        log.write(std::string(log_prefix) + ": " + std::to_string(ini.m_skipped - k_logged_skips) +
                  " more lines skipped");
    }
    return ini;
}

std::string IniFile::take_section(std::string_view line, Section*& current) {
    // Cleared before any check, so entries under a refused header are skipped instead of landing
    // in the previous section.
    current = nullptr;
    if (line.back() != ']') return "section header without ']'";
    // The line starts with '[' and ends with ']', so it has at least two characters and the length
    // can't wrap around.
    std::string_view name = trim(line.substr(1, line.size() - 2));
    if (!valid_section(name)) return "bad section name";
    // A repeated header reopens the existing section, and its entries merge there.
    for (auto& section : m_sections) {
        if (section.name == name) current = &section;
    }
    if (!current) {
        if (m_sections.size() >= k_max_sections) return "too many sections";
        m_sections.push_back(Section{std::string(name), {}});
        // Taken after push_back, which may move the sections and leave older pointers dangling.
        current = &m_sections.back();
    }
    return {};
}

std::string IniFile::take_entry(std::string_view line, Section* current) {
    // The first '=' splits the line: a=b=c gives key "a" and value "b=c".
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return "no '='";
    if (!current) return "key outside any section";
    std::string_view key = trim(line.substr(0, equals));
    if (!valid_key(key)) return "bad key";
    std::string_view rest = trim(line.substr(equals + 1));
    Value value;
    if (!rest.empty() && rest.front() == '"') {
        auto text_value = unquote(rest);
        if (!text_value) return "broken quoted value";
        value = Value{std::move(*text_value), Kind::text};
    } else {
        // A bare value keeps its spelling, and one that isn't a decimal number, empty included, is
        // taken as text.
        value = Value{std::string(rest), parse_decimal(rest) ? Kind::number : Kind::text};
    }
    // Measured after unescaping, so \x41 counts as one byte.
    if (value.text.size() > k_max_value)
        return "value longer than " + std::to_string(k_max_value) + " bytes";
    Entry* existing = nullptr;
    for (auto& entry : current->entries) {
        if (entry.key == key) existing = &entry;
    }
    if (existing) {
        // Replacing adds no key, so it works even at the key limit.
        existing->value = std::move(value);  // the last of repeated keys wins
    } else if (key_count() >= k_max_keys) {
        return "too many keys";
    } else {
        current->entries.push_back(Entry{std::string(key), std::move(value)});
    }
    return {};
}

// Comments and skipped lines are not stored, so text parsed and serialized again loses them.
std::string IniFile::serialize() const {
    std::string out;
    for (const auto& section : m_sections) {
        if (!out.empty()) out += '\n';
        out += '[';
        out += section.name;
        out += "]\n";
        for (const auto& entry : section.entries) {
            out += entry.key;
            out += '=';
            if (entry.value.kind == Kind::number) {
                out += entry.value.text;
            } else {
                quote_into(out, entry.value.text);
            }
            out += '\n';
        }
    }
    return out;
}

// The pointer leads into this object's own storage; a later set() that adds or replaces entries
// can invalidate it or change what it shows.
const IniFile::Value* IniFile::find(std::string_view section, std::string_view key) const {
    for (const auto& s : m_sections) {
        if (s.name != section) continue;
        for (const auto& entry : s.entries) {
            if (entry.key == key) return &entry.value;
        }
    }
    return nullptr;
}

std::string IniFile::get_text(std::string_view section, std::string_view key,
                              std::string_view fallback) const {
    const Value* value = find(section, key);
    return value ? value->text : std::string(fallback);
}

double IniFile::get_number(std::string_view section, std::string_view key, double fallback) const {
    const Value* value = find(section, key);
    if (!value) return fallback;
    return parse_decimal(value->text).value_or(fallback);
}

// Counts over all sections, as k_max_keys limits the whole object.
std::size_t IniFile::key_count() const {
    std::size_t count = 0;
    for (const auto& section : m_sections) count += section.entries.size();
    return count;
}

Status IniFile::set(std::string_view section, std::string_view key, Value value) {
    if (!valid_section(section)) return make_error(ErrorKind::invalid, "bad section name");
    if (!valid_key(key))
        return make_error(ErrorKind::invalid, "bad key \"" + std::string(key) + "\"");
    if (value.text.size() > k_max_value)
        return make_error(ErrorKind::invalid, "value of " + std::string(key) + " too long");
    Section* target = nullptr;
    for (auto& s : m_sections) {
        if (s.name == section) target = &s;
    }
    if (target) {
        for (auto& entry : target->entries) {
            if (entry.key == key) {
                entry.value = std::move(value);
                return Ok{};
            }
        }
    }
    // Both limits are tested before anything is added, so a refused call leaves no empty section
    // behind.
    if (key_count() >= k_max_keys) return make_error(ErrorKind::invalid, "too many keys");
    if (!target) {
        if (m_sections.size() >= k_max_sections)
            return make_error(ErrorKind::invalid, "too many sections");
        m_sections.push_back(Section{std::string(section), {}});
        target = &m_sections.back();
    }
    target->entries.push_back(Entry{std::string(key), std::move(value)});
    return Ok{};
}

Status IniFile::set_text(std::string_view section, std::string_view key, std::string_view value) {
    return set(section, key, Value{std::string(value), Kind::text});
}

Status IniFile::set_number(std::string_view section, std::string_view key, double value) {
    // Infinity and NaN have no form that parse_decimal() accepts, so they would not load as
    // numbers.
    if (!std::isfinite(value))
        return make_error(ErrorKind::invalid, "value of " + std::string(key) + " is not finite");
    return set(section, key, Value{format_number(value), Kind::number});
}

Result<IniFile> load_ini(const std::string& path, DebugLog& log, std::string_view log_prefix) {
    // One byte beyond the limit is requested, so a file of exactly the limit is told apart from a
    // longer one.
    auto text = read_file_head(path, IniFile::k_max_file_bytes + 1);
    if (!text) return text.error();
    if (text->size() > IniFile::k_max_file_bytes) {
        // Drop the cut line too: "sound=10" cut to "sound=1" would read as a wrong value.
        auto last_break = text->rfind('\n', IniFile::k_max_file_bytes - 1);
        // Keeps the last whole line with its break; with no break within the limit, nothing is
        // kept.
        text->resize(last_break == std::string::npos ? 0 : last_break + 1);
        log.write(std::string(log_prefix) + ": longer than " +
                  std::to_string(IniFile::k_max_file_bytes) + " bytes; the rest is not read");
    }
    return IniFile::parse(*text, log, log_prefix);
}

Status save_ini(const std::string& path, const IniFile& ini) {
    return write_file_atomic(path, ini.serialize(), 0600);
}

}  // namespace tavrik::files
