// Code strings and progress strings: splitting, strict parsing of outside text, and writing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/game_types.h"

namespace tavrik::core {

// Splits `text` at `separator` into `slots`, in place. Each character other than the separator
// extends the current piece, which is stored in the current slot at once; a separator stores the
// piece, moves to the next slot and starts an empty piece. So "3,0,5" fills slots 0..2, ",," stores
// an empty piece, an empty text or a trailing separator leaves the next slot untouched, and slots
// past the pieces keep what they held. Pieces past the last slot are dropped, never written.
// Returns the number of pieces in the text (0 for "", else separators + 1).
std::size_t split(std::string_view text, char separator, std::span<std::string> slots);

// The same, storing each piece as a number (parse_number, garbage as 0).
std::size_t split_real(std::string_view text, char separator, std::span<int> slots);

// Number of guesses in a progress string: 0 when empty, else the ":" count plus 1.
int count_guesses(std::string_view progress);

// Reads a code string of exactly `length` colour digits 0..colours-1 joined by ",", nothing else.
// Positions from `length` on are -1. Wrong length, a digit out of range, anything not a single
// digit, empty pieces: ErrorKind::parse or ::invalid with the reason. Length must be 1..8 and
// colours 1..9, else ErrorKind::invalid.
Result<Pegs> parse_code(std::string_view text, int length, int colours);

// Reads a progress string (code strings joined by ":", "" for none) with at most `max_guesses`
// guesses; any bad guess or too many guesses is an error.
Result<std::vector<Pegs>> parse_progress(std::string_view text, int length, int colours,
                                         int max_guesses);

// What could be read of a progress string that may be damaged.
struct ProgressRead {
    std::vector<Pegs> guesses;   // the valid guesses before the first bad one, at most max_guesses
    std::optional<Error> error;  // why reading stopped early; empty when the whole text was good
};

// Like parse_progress, but keeps the valid guesses before the first bad guess (or the first
// max_guesses of a text with too many).
ProgressRead read_progress(std::string_view text, int length, int colours, int max_guesses);

// "3,0,5,5": the first `length` positions joined by ",".
std::string code_to_string(const Pegs& pegs, int length);
// Guesses joined by ":".
std::string progress_to_string(std::span<const Pegs> guesses, int length);
// Appends one guess to a progress string (":" first unless it is empty).
void append_guess(std::string& progress, const Pegs& guess, int length);

}  // namespace tavrik::core
