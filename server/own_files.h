// The cloud's own files on its disk (its rules, remote configuration and secrets): read whole
// within a bound, and replaced so that a crash at any moment leaves the old content or the new.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrik::server {

// The whole file. Fails with not_found when it does not exist, invalid when it holds more than
// max_bytes (nothing of it is kept then), io for anything else (a folder, a read error).
Result<std::string> read_whole_file(const std::string& path, std::size_t max_bytes);

// Puts `bytes` in a new file beside `path` with `mode`, flushes it to the disk, renames it over
// `path` and flushes the folder, so the rename survives too. On failure the old file is as it
// was and the new one is gone.
Status replace_file(const std::string& path, std::string_view bytes, unsigned mode);

}  // namespace tavrik::server
