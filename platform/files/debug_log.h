// DebugLog: where the file layer and the stores write their plain-text debug lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrik::files {

// A line carries a category prefix ("SAVE: ", "CONFIG: "); no behaviour hangs on the log,
// so a sink may drop lines. Sinks are owned by the caller and outlive whoever writes to them.
class DebugLog {
public:
    virtual ~DebugLog() = default;
    virtual void write(std::string_view line) = 0;
};

// Writes each line to standard error (the desktop build's debug log).
class StderrLog final : public DebugLog {
public:
    void write(std::string_view line) override;
};

// Drops every line.
class NullLog final : public DebugLog {
public:
    void write(std::string_view) override {}
};

// Keeps every line, for tests that check a fault was reported.
class MemoryLog final : public DebugLog {
public:
    void write(std::string_view line) override { lines.emplace_back(line); }
    // True when some line contains the given text.
    bool contains(std::string_view text) const;
    std::vector<std::string> lines;
};

}  // namespace tavrik::files
