// Helpers shared by the core tests: short code literals and readable printing of values.
#pragma once

#include <ostream>
#include <string_view>

#include "core/codes.h"
#include "core/scoring.h"

namespace tavrik::core {

// "0123" -> {0, 1, 2, 3, -1, -1, -1, -1}.
inline Pegs pegs_of(std::string_view digits) {
    Pegs p = filled_pegs(-1);
    std::size_t n = 0;
    for (char c : digits) {
        if (n < p.size()) p[n++] = c - '0';
    }
    return p;
}

inline void PrintTo(const Score& s, std::ostream* os) {
    *os << s.black << " black, " << s.white << " white";
}

inline void PrintTo(const Pegs& p, std::ostream* os) {
    *os << code_to_string(p, k_max_length);
}

}  // namespace tavrik::core
