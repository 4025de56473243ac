// The data folder: where it is, and the only way to name a file inside it.
#include "platform/files/data_folder.h"

#include "platform/files/file_io.h"

namespace tavrik::files {

// Trailing slashes go but the first character stays: "/data/tavrik//" becomes "/data/tavrik",
// while "/" remains the root. Nothing here touches the disk.
DataFolder::DataFolder(std::string root) : m_root(std::move(root)) {
    while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

Result<DataFolder> DataFolder::open(std::string root) {
    DataFolder folder(std::move(root));
    // make_folders() refuses an empty path with invalid, so open("") fails although the
    // constructor accepts it.
    if (auto made = make_folders(folder.m_root); !made) return made.error();
    return folder;
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<std::string> DataFolder::path(std::string_view name) const {
    if (!is_plain_file_name(name)) {
        return make_error(ErrorKind::invalid,
                          "not a plain file name: \"" + std::string(name) + "\"");
    }
    std::string full = m_root;
    // After the constructor's trimming only the root "/" still ends in a slash, and this gives
    // "/x" for it instead of "//x".
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
    return full;
}

// '%' is itself escaped, so two different ids never share a name under the same prefix and suffix.
// Length isn't checked here: a very long id gives a name that path() refuses.
std::string file_name_for(std::string_view prefix, std::string_view id, std::string_view suffix) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string name(prefix);
    for (char c : id) {
        // Unsigned, so that bytes from 0x80 up index k_hex with 0 to 15; '/' is 0x2F and becomes
        // "%2F".
        auto u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                     u == '.' || u == '_' || u == '-';
        if (plain) {
            name += c;
        } else {
            name += '%';
            name += k_hex[u >> 4];
            name += k_hex[u & 15];
        }
    }
    name += suffix;
    return name;
}

Result<std::string> data_dir_from_args(std::span<const std::string_view> args,
                                       std::string fallback) {
    constexpr std::string_view k_option = "--data-dir";
    std::string chosen = std::move(fallback);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view value;
        if (arg == k_option) {
            if (i + 1 >= args.size())
                return make_error(ErrorKind::invalid, "--data-dir needs a folder");
            // The next argument is taken whatever it looks like, and the increment keeps it from
            // being read as an option itself.
            value = args[++i];
        } else if (arg.starts_with(k_option) && arg.size() > k_option.size() &&
                   arg[k_option.size()] == '=') {
            value = arg.substr(k_option.size() + 1);
        } else {
            continue;
        }
        if (value.empty()) return make_error(ErrorKind::invalid, "--data-dir needs a folder");
        chosen = std::string(value);
    }
    return chosen;
}

}  // namespace tavrik::files
