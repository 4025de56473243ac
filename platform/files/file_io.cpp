// POSIX implementation of the whole-file reads and the crash-safe writes.
#include "platform/files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#if defined(__EMSCRIPTEN__)
// web_store.js: keeps an encrypted copy of the file in the browser's storage.
extern "C" void tavrik_store_changed(const char* path);
#endif

namespace tavrik::files {
namespace {

// In the browser the data folder lives in the page's memory: each finished change to a file
// is handed to the page's store (web_store.js), which persists it at once. Nothing to do on
// the desktop, where the folder is on the disk.
void tell_store(const std::string& path) {
#if defined(__EMSCRIPTEN__)
    tavrik_store_changed(path.c_str());
#else
    (void)path;
#endif
}

Error io_error(const std::string& what, const std::string& path, int err) {
    return make_error(ErrorKind::io, what + " " + path + ": " + std::strerror(err));
}

std::string parent_folder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Closes the descriptor when it goes out of scope, unless released.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the close's own error, which is where some file systems
    // report a failed write.
    int close_checked() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

Status write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(ErrorKind::io, std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return Ok{};
}

Status sync_folder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return io_error("open folder", folder, errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL) return io_error("flush folder", folder, errno);
    return Ok{};
}

// Creates a new file beside `path` named path + ".tmp." + six random characters, with `mode`
// less the process umask: the kernel applies the umask as it creates the file, so nothing
// here reads or changes it (changing it would race with every other thread creating files).
Result<std::pair<std::string, int>> create_temporary(const std::string& path, unsigned mode) {
    constexpr std::string_view k_chars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".tmp.";
        for (int i = 0; i < 6; ++i) name += k_chars[random() % k_chars.size()];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode & 07777));
        if (fd >= 0) return std::pair{std::move(name), fd};
        if (errno != EEXIST) return io_error("create temporary file for", path, errno);
    }
    return io_error("create temporary file for", path, EEXIST);
}

// Writes the bytes to a new temporary file beside `path`, flushed to the disk, and
// returns its name. The caller moves it into place or removes it.
Result<std::string> write_temporary(const std::string& path, std::string_view bytes,
                                    unsigned mode) {
    auto created = create_temporary(path, mode);
    if (!created) return created.error();
    Fd fd(created->second);
    const std::string name = std::move(created->first);
    auto fail = [&](const char* what) -> Result<std::string> {
        int err = errno;
        ::unlink(name.c_str());
        return io_error(what, name, err);
    };
    if (auto written = write_all(fd.get(), bytes); !written) {
        ::unlink(name.c_str());
        return make_error(ErrorKind::io, "write " + name + ": " + written.error().message);
    }
    if (::fsync(fd.get()) != 0) return fail("flush");
    if (fd.close_checked() != 0) return fail("close");
    return name;
}

Result<std::string> read_up_to(const std::string& path, std::size_t max_bytes, bool cut) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return make_error(ErrorKind::not_found, "no file " + path);
        return io_error("open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return io_error("stat", path, errno);
    if (!S_ISREG(st.st_mode)) return make_error(ErrorKind::io, path + " is not a regular file");
    auto size = static_cast<std::size_t>(st.st_size);
    if (size > max_bytes && !cut) {
        return make_error(ErrorKind::invalid,
                          path + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string bytes;
    bytes.resize(size < max_bytes ? size : max_bytes);
    std::size_t done = 0;
    // The size from stat is a hint: the file may shrink while it is read.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error("read", path, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    return read_up_to(path, max_bytes, false);
}

Result<std::string> read_file_head(const std::string& path, std::size_t max_bytes) {
    return read_up_to(path, max_bytes, true);
}

// Moves the finished temporary file to `path`, replacing what was there.
int replace_with(const std::string& temporary, const std::string& path) {
#if defined(__EMSCRIPTEN__)
    // The browser's in-memory folder keeps the file a rename replaces in its name index, so a
    // later removal would bring the older content back. Nothing there survives a crash (the
    // page's store holds the files), so taking the old file away first loses no safety.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
#endif
    return ::rename(temporary.c_str(), path.c_str());
}

Status write_file_atomic(const std::string& path, std::string_view bytes, unsigned mode) {
    auto temporary = write_temporary(path, bytes, mode);
    if (!temporary) return temporary.error();
    if (replace_with(*temporary, path) != 0) {
        int err = errno;
        ::unlink(temporary->c_str());
        return io_error("rename over", path, err);
    }
    tell_store(path);
    return sync_folder(parent_folder(path));
}

Status create_file_exclusive(const std::string& path, std::string_view bytes, unsigned mode) {
    auto temporary = write_temporary(path, bytes, mode);
    if (!temporary) return temporary.error();
#if defined(__EMSCRIPTEN__)
    // The browser's folder has no hard links, and one page runs the game at a time: a name
    // that is free now is still free for the rename.
    int rc = -1, err = EEXIST;
    if (!file_exists(path)) {
        rc = ::rename(temporary->c_str(), path.c_str());
        err = errno;
    }
#else
    // link() never replaces an existing name, which rename() would.
    int rc = ::link(temporary->c_str(), path.c_str());
    int err = errno;
#endif
    ::unlink(temporary->c_str());
    if (rc != 0) {
        if (err == EEXIST) return make_error(ErrorKind::conflict, path + " already exists");
        return io_error("create", path, err);
    }
    tell_store(path);
    return sync_folder(parent_folder(path));
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io_error("remove", path, errno);
    tell_store(path);
    return sync_folder(parent_folder(path));
}

namespace {

// Puts the file's content under the first free ".bad" name: a second hard link, so the
// content stays under `path` as well until the caller removes or replaces it. The last slot
// is overwritten once all are taken.
Result<std::string> link_aside(const std::string& path) {
    constexpr int k_last_slot = 9;
    for (int slot = 1; slot <= k_last_slot; ++slot) {
        std::string target = path + (slot == 1 ? ".bad" : ".bad." + std::to_string(slot));
        if (slot < k_last_slot && file_exists(target)) continue;
        if (slot == k_last_slot) ::unlink(target.c_str());
        if (::link(path.c_str(), target.c_str()) == 0) {
            tell_store(target);
            return target;
        }
        if (errno == EEXIST) continue;
        // A file system without hard links: copy the bytes.
        auto bytes = read_file(path, std::size_t{1} << 30);
        if (!bytes) return bytes.error();
        if (auto copied = create_file_exclusive(target, *bytes); !copied) {
            if (copied.error().kind == ErrorKind::conflict) continue;
            return copied.error();
        }
        return target;
    }
    return make_error(ErrorKind::io, "keep aside " + path);
}

}  // namespace

Result<std::string> keep_aside(const std::string& path) {
    auto target = link_aside(path);
    if (!target) return target;
    if (::unlink(path.c_str()) != 0) return io_error("remove", path, errno);
    tell_store(path);
    if (auto synced = sync_folder(parent_folder(path)); !synced) return synced.error();
    return target;
}

Result<std::string> keep_copy_aside(const std::string& path) {
    auto target = link_aside(path);
    if (!target) return target;
    if (auto synced = sync_folder(parent_folder(path)); !synced) return synced.error();
    return target;
}

int remove_temporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        constexpr std::string_view k_marker = ".tmp.";
        if (name.size() > k_marker.size() + 6 &&
            name.substr(name.size() - 6 - k_marker.size(), k_marker.size()) == k_marker) {
            stale.emplace_back(name);
        }
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& name : stale) {
        if (::unlink((folder + "/" + name).c_str()) == 0) ++removed;
    }
    return removed;
}

Status make_folders(const std::string& path) {
    if (path.empty()) return make_error(ErrorKind::invalid, "empty folder name");
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return io_error("create folder", part, errno);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return make_error(ErrorKind::io, path + " is not a folder");
    }
    return Ok{};
}

}  // namespace tavrik::files
