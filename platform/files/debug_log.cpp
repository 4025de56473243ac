// The stock debug-log sinks.
#include "platform/files/debug_log.h"

#include <cstdio>

namespace tavrik::files {

void StderrLog::write(std::string_view line) {
    // The view need not end in a NUL, so its length goes in as the precision, which printf takes
    // as an int.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

bool MemoryLog::contains(std::string_view text) const {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace tavrik::files
