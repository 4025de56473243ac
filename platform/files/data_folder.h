// DataFolder: the one folder that holds every file of the game on this device.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrik::files {

class DataFolder {
public:
    // Uses `root` as it is; see open() to create it.
    explicit DataFolder(std::string root);

    // Creates the folder (and missing parents) if needed.
    static Result<DataFolder> open(std::string root);

    const std::string& root() const { return m_root; }

    // The full path of a file in the folder. Fails with invalid when `name` is not a
    // plain file name (empty, ".", "..", or holding "/", "\\" or a NUL), so that no name
    // built from outside data can reach outside the folder.
    Result<std::string> path(std::string_view name) const;

private:
    std::string m_root;
};

// True for a name that path() accepts.
bool is_plain_file_name(std::string_view name);

// A file name built from a prefix, an outside identifier and a suffix ("game_" + uid +
// ".bin"). Bytes of the identifier outside [A-Za-z0-9._-] are written as %XX, so an
// ordinary id gives the plain concatenation and no id can form a path.
std::string file_name_for(std::string_view prefix, std::string_view id, std::string_view suffix);

// The data folder for this run: the value of "--data-dir DIR" or "--data-dir=DIR" in the
// command line when present (the last one wins), otherwise `fallback` (the platform's
// per-user folder, which the app gets from SDL). Fails with invalid when the option has
// no value or an empty one. `args` excludes the program name.
Result<std::string> data_dir_from_args(std::span<const std::string_view> args,
                                       std::string fallback);

}  // namespace tavrik::files
