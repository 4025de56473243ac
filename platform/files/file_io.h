// Whole-file reads and crash-safe whole-file writes on POSIX paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrik::files {

// Reads the whole file. Fails with not_found when it does not exist, invalid when it is
// larger than max_bytes (nothing is read then), io for anything else.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes);

// Reads at most max_bytes from the start of the file; a longer file is cut there. For
// line-based formats that tolerate a cut last line.
Result<std::string> read_file_head(const std::string& path, std::size_t max_bytes);

// Replaces the file with exactly `bytes`, so that after a crash at any moment the path
// holds either the old content or the new one: the bytes go to a fresh temporary file in
// the same folder, which is flushed to the disk, renamed over the path, and the folder is
// flushed so the rename itself survives. The new file gets `mode` (before the umask).
// On failure the old file is untouched and the temporary file is removed.
Status write_file_atomic(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Creates the file with `bytes` only if the path does not exist yet, with the same
// crash safety as write_file_atomic. Fails with conflict when the path already exists,
// so two processes racing to create it agree on one winner.
Status create_file_exclusive(const std::string& path, std::string_view bytes, unsigned mode = 0600);

bool file_exists(const std::string& path);

// Removes the file; a file that is already absent is not an error.
Status remove_file(const std::string& path);

// Moves an unreadable file out of the way without losing it: renames it to path + ".bad"
// (or ".bad.2" ... ".bad.9" when earlier ones are kept; the ninth is replaced after that).
// Returns the new name.
Result<std::string> keep_aside(const std::string& path);

// Keeps a copy of the file's current content aside under the same names as keep_aside, while
// the file itself stays in place until the next write_file_atomic replaces it. Returns the
// name of the copy.
Result<std::string> keep_copy_aside(const std::string& path);

// Removes the temporary files that writers killed in the middle of a write left in the
// folder (names ending in ".tmp." and six characters). Only for start-up, before anything
// in this process writes there. Returns how many were removed.
int remove_temporaries(const std::string& folder);

// Creates the folder and its missing parents (mode 0700 for new ones).
Status make_folders(const std::string& path);

}  // namespace tavrik::files
