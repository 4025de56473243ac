// Whole reads and crash-safe replacement of the cloud's own files, on POSIX.
#include "server/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tavrik::server {
namespace {

// Reads a file within a size limit, and replaces one by writing a temporary neighbour and renaming
// it into place. Both operations report system failures through this helper, which reads errno, so
// it has to run before any cleanup call that could change it.
Error failed(const char* what, const std::string& path) {
    return make_error(ErrorKind::io, std::string(what) + " " + path + ": " + std::strerror(errno));
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

Result<std::string> read_whole_file(const std::string& path, std::size_t max_bytes) {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        if (errno == ENOENT) return make_error(ErrorKind::not_found, "no file " + path);
        return failed("cannot open", path);
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // Checked before appending, so text never grows past the limit. A file of 40000 bytes
        // arrives as 16384, 16384 and 7232; a limit of 39999 is broken by the third read.
        if (text.size() + got > max_bytes)
            return make_error(ErrorKind::invalid,
                              path + " is larger than " + std::to_string(max_bytes) + " bytes");
        text.append(chunk, got);
        if (got < sizeof chunk) break;
    }
    // A short read means either the end or an error, and only ferror tells them apart.
    if (std::ferror(file.get())) return failed("cannot read", path);
    return text;
}

Status replace_file(const std::string& path, std::string_view bytes, unsigned mode) {
    // mkstemp fills in the X's in place. Staying in the same folder keeps the rename within one
    // file system.
    std::string fresh = path + ".new.XXXXXX";
    const int fd = ::mkstemp(fresh.data());
    if (fd < 0) return failed("cannot create a file beside", path);
    File file(::fdopen(fd, "wb"), &std::fclose);
    if (!file) {
        const Error e = failed("cannot write", fresh);
        ::close(fd);
        ::unlink(fresh.c_str());
        return e;
    }
    // The order matters: fflush hands the buffered bytes to the kernel, and fsync can only flush
    // what is already there. fchmod is needed because mkstemp creates the file with mode 0600.
    const bool written = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 &&
                         std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                         std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
    // release() keeps the deleter from closing the file a second time.
    const int closed = std::fclose(file.release());
    if (!written || closed != 0) {
        const Error e = failed("cannot write", fresh);
        ::unlink(fresh.c_str());
        return e;
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        const Error e = failed("cannot rename over", path);
        ::unlink(fresh.c_str());
        return e;
    }
    // "key" gives ".", "/key" gives "/", and "/a/key" gives "/a".
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failed("cannot open the folder", folder);
    // EINVAL is accepted because some file systems cannot sync a folder.
    const bool synced = ::fsync(dir) == 0 || errno == EINVAL;
    ::close(dir);
    if (!synced) return failed("cannot flush the folder", folder);
    return Ok{};
}

}  // namespace tavrik::server
