// Code and progress strings: the in-place splitter, strict readers and writers.
#include "core/codes.h"

#include <string>

#include "base/text.h"
#include "core/number.h"

namespace tavrik::core {
namespace {

// Outside text can be long; messages quote only its start.
std::string quote(std::string_view text) {
    constexpr std::size_t k_shown = 40;
    // A text of exactly 40 characters is quoted whole; one of 41 shows its first 40 and then the
    // full length.
    if (text.size() <= k_shown) return cat('"', text, '"');
    return cat('"', text.substr(0, k_shown), "...\" (", text.size(), " characters)");
}

// Stores each piece once, when it ends: the same result as storing it after every character (a
// piece that got characters ends up in its slot, an empty one only where a separator stored it),
// without copying a long piece once per character.
template <class Slot, class Store>
std::size_t split_into(std::string_view text, char separator, std::span<Slot> slots, Store store) {
    std::size_t slot = 0;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // piece the same way a separator does.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool at_separator = i < text.size() && text[i] == separator;
        const bool at_end = i == text.size();
        if (!at_separator && !at_end) continue;
        const std::string_view piece = text.substr(start, i - start);
        // The slot number may already be past the last slot here; such a piece is skipped but the
        // scan goes on, because the return value still has to count it.
        if (slot < slots.size() && (at_separator || !piece.empty())) store(slots[slot], piece);
        if (at_separator) {
            ++slot;
            start = i + 1;
        }
    }
    // "1,2,3" split into two slots returns 3, so a caller can tell that pieces were dropped.
    return text.empty() ? 0 : slot + 1;
}

// The length limit keeps parse_code's writes inside Pegs, and the colour limit keeps every colour
// a single digit, which its one-character reading depends on.
bool valid_shape(int length, int colours) {
    return length >= 1 && length <= k_max_length && colours >= 1 && colours <= k_max_colours;
}

}  // namespace

std::size_t split(std::string_view text, char separator, std::span<std::string> slots) {
    return split_into(text, separator, slots,
                      [](std::string& slot, std::string_view piece) { slot = piece; });
}

std::size_t split_real(std::string_view text, char separator, std::span<int> slots) {
    return split_into(text, separator, slots, [](int& slot, std::string_view piece) {
        // A piece that parse_number rejects overwrites its slot with 0 instead of leaving the old
        // value there.
        slot = clamp_to_int(parse_number(piece).value_or(0));
    });
}

int count_guesses(std::string_view progress) {
    if (progress.empty()) return 0;
    int n = 1;
    // Only separators are counted and the guesses are not checked, so "0,1:" counts as 2.
    for (char c : progress) n += c == ':';
    return n;
}

Result<Pegs> parse_code(std::string_view text, int length, int colours) {
    if (!valid_shape(length, colours)) {
        return make_error(ErrorKind::invalid, cat("code shape out of range: ", length, " pegs of ",
                                                  colours, " colours"));
    }
    Pegs pegs = filled_pegs(-1);
    int count = 0;
    std::size_t i = 0;
    for (;;) {
        // Each pass starts at the first character of a position, so this one test catches an empty
        // text, a leading comma, a doubled comma and a trailing one. "0,1," fails here as position
        // 3.
        if (i >= text.size() || text[i] == ',') {
            return make_error(ErrorKind::parse,
                              cat("code ", quote(text), " has an empty position ", count + 1));
        }
        const char c = text[i];
        // The character after the digit must be a comma or the end of the text, which is what
        // refuses "12" or "1 ".
        if (c < '0' || c > '9' || (i + 1 < text.size() && text[i + 1] != ',')) {
            return make_error(ErrorKind::parse, cat("code ", quote(text), " position ", count + 1,
                                                    " is not one colour digit"));
        }
        // Checked before the write below, so a text with too many positions never stores past
        // `length`.
        if (count == length) {
            return make_error(ErrorKind::invalid,
                              cat("code ", quote(text), " has more than ", length, " positions"));
        }
        const int colour = c - '0';
        if (colour >= colours) {
            return make_error(ErrorKind::invalid, cat("code ", quote(text), " colour ", colour,
                                                      " is not below ", colours));
        }
        pegs[static_cast<std::size_t>(count++)] = colour;
        i += 1;
        if (i == text.size()) break;
        i += 1;  // the ","
    }
    // Only too few positions can get here, since the loop has already refused too many.
    if (count != length) {
        return make_error(ErrorKind::invalid,
                          cat("code ", quote(text), " has ", count, " positions, not ", length));
    }
    return pegs;
}

ProgressRead read_progress(std::string_view text, int length, int colours, int max_guesses) {
    ProgressRead read;
    if (text.empty()) return read;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(':', start);
        const std::string_view guess = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Tested before the guess is parsed, so whatever follows the limit is reported as too many
        // guesses, even if it is also malformed.
        if (static_cast<int>(read.guesses.size()) >= max_guesses) {
            read.error =
                make_error(ErrorKind::invalid, cat("progress has more than ", max_guesses,
                                                   " guesses (", count_guesses(text), ")"));
            return read;
        }
        // A trailing ":" leaves an empty last guess, which parse_code refuses: "0,1:" with length
        // 2 keeps one guess and reports an error for guess 2.
        Result<Pegs> pegs = parse_code(guess, length, colours);
        if (!pegs) {
            Error e = pegs.error();
            e.message = cat("guess ", read.guesses.size() + 1, ": ", e.message);
            read.error = std::move(e);
            return read;
        }
        read.guesses.push_back(pegs.value());
        if (end == std::string_view::npos) return read;
        start = end + 1;
    }
}

Result<std::vector<Pegs>> parse_progress(std::string_view text, int length, int colours,
                                         int max_guesses) {
    ProgressRead read = read_progress(text, length, colours, max_guesses);
    // All or nothing: the good guesses read before the error are discarded here, and callers that
    // want them use read_progress.
    if (read.error) return *read.error;
    // The move is needed because a member of a local is not moved implicitly on return; without it
    // the vector would be copied.
    return std::move(read.guesses);
}

std::string code_to_string(const Pegs& pegs, int length) {
    std::string text;
    // Clamped so that the loop never indexes outside the pegs: a negative length writes "", and
    // one above k_max_length writes k_max_length positions.
    const int n = length < 0 ? 0 : (length > k_max_length ? k_max_length : length);
    for (int i = 0; i < n; ++i) {
        if (i) text += ',';
        text += std::to_string(pegs[static_cast<std::size_t>(i)]);
    }
    return text;
}

std::string progress_to_string(std::span<const Pegs> guesses, int length) {
    std::string text;
    for (const Pegs& g : guesses) append_guess(text, g, length);
    return text;
}

void append_guess(std::string& progress, const Pegs& guess, int length) {
    // The text itself tells whether a guess came before, so progress_to_string can start from an
    // empty string and get no leading ":".
    if (!progress.empty()) progress += ':';
    progress += code_to_string(guess, length);
}

}  // namespace tavrik::core
