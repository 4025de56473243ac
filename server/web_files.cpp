// The page's static files: path checking, the walk beneath the folder, content types.
#include "server/web_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace tavrik::server {

namespace {

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<TypeByExtension, 17> k_types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".data", "application/octet-stream"},
}};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool allowed_in_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::vector<std::string> segments_of(std::string_view relative) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        out.emplace_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

Error not_served(std::string why) {
    return make_error(ErrorKind::not_found, std::move(why));
}

}  // namespace

std::string_view web_content_type(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    const std::size_t slash = file_name.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(file_name.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& t : k_types)
        if (t.extension == ext) return t.type;
    return "application/octet-stream";
}

Result<std::string> web_relative_path(std::string_view request_path) {
    if (!request_path.starts_with(k_web_prefix)) return not_served("not under /play/");
    std::string_view rest = request_path.substr(k_web_prefix.size());
    if (rest.empty()) return std::string("index.html");

    // Decode once; a second layer of escapes ("%252e") stays as '%' and is refused below.
    std::string decoded;
    decoded.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return not_served("cut-off percent escape");
        const int hi = hex_value(rest[i + 1]);
        const int lo = hex_value(rest[i + 2]);
        if (hi < 0 || lo < 0) return not_served("bad percent escape");
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    for (const std::string& segment : segments_of(decoded)) {
        if (segment.empty()) return not_served("empty segment");
        if (segment.front() == '.') return not_served("dot or hidden segment");
        for (char c : segment)
            if (!allowed_in_name(c)) return not_served("character not served in a name");
    }
    return decoded;
}

Result<std::shared_ptr<WebFiles>> WebFiles::open(const std::string& folder) {
    char canonical[PATH_MAX];
    if (folder.empty() || !::realpath(folder.c_str(), canonical))
        return make_error(ErrorKind::io, "web folder " + folder + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(canonical, &st) != 0 || !S_ISDIR(st.st_mode))
        return make_error(ErrorKind::io, "web folder " + folder + " is not a folder");
    std::string root = canonical;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    return std::shared_ptr<WebFiles>(new WebFiles(std::move(root)));
}

Result<std::shared_ptr<const FileBody>> open_beneath(const std::string& root,
                                                     std::string_view resolved,
                                                     std::size_t max_bytes) {
    // This layer keeps the folder on its own: whatever the layers before let through, a
    // path that is not strictly below the root, or names a way up, is refused here.
    const std::string inside = root == "/" ? "/" : root + "/";
    if (!resolved.starts_with(inside) || resolved.size() == inside.size())
        return not_served("not beneath the folder");
    const std::vector<std::string> names = segments_of(resolved.substr(inside.size()));
    for (const std::string& name : names) {
        if (name.empty() || name == "." || name == "..") return not_served("not a plain name");
    }
    // One name at a time without following links, so a link swapped in after the caller
    // resolved the path cannot lead the open elsewhere.
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return not_served("web folder gone");
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        Fd next(
            ::openat(dir.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return not_served("path changed while opening");
        dir = std::move(next);
    }
    // O_NONBLOCK: a pipe placed in the folder must not hold the thread.
    Fd file(
        ::openat(dir.get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return not_served("cannot open");
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return not_served("not a file");
    if (static_cast<std::size_t>(st.st_size) > max_bytes) return not_served("too large");
    // The transport reads it piece by piece as the client takes it.
    return std::shared_ptr<const FileBody>(
        std::make_shared<FileBody>(file.release(), static_cast<std::uint64_t>(st.st_size)));
}

Result<std::shared_ptr<const FileBody>> WebFiles::open_file(const std::string& relative) const {
    // Links inside the folder are followed, but where they lead must still be inside it.
    char canonical[PATH_MAX];
    const std::string full = m_root + "/" + relative;
    if (!::realpath(full.c_str(), canonical)) return not_served("no such file");
    const std::string_view resolved = canonical;
    const std::string inside = m_root == "/" ? "/" : m_root + "/";
    if (!resolved.starts_with(inside) || resolved.size() == inside.size())
        return not_served("leads outside the folder");
    return open_beneath(m_root, resolved, max_file_bytes);
}

HttpResponse WebFiles::answer(const HttpRequest& request) const {
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) {
        HttpResponse r = HttpResponse::error(405, "the page's files are only read");
        r.headers.push_back({"Allow", "GET, HEAD"});
        return r;
    }
    const std::string_view path = request.path();
    if (path == k_web_prefix.substr(0, k_web_prefix.size() - 1)) {
        HttpResponse r;
        r.status = 308;
        r.content_type.clear();
        const std::string_view query = request.query();
        r.headers.push_back({"Location", std::string(k_web_prefix) +
                                             (query.empty() ? "" : "?" + std::string(query))});
        return r;
    }
    auto relative = web_relative_path(path);
    auto file = relative.ok() ? open_file(relative.value())
                              : Result<std::shared_ptr<const FileBody>>(relative.error());
    if (!file.ok()) {
        HttpResponse r = HttpResponse::error(404, "no such file");
        r.head_only = head;
        return r;
    }
    HttpResponse r;
    r.status = 200;
    r.content_type = std::string(web_content_type(relative.value()));
    r.file = std::move(file.value());
    r.head_only = head;
    // A rebuilt page must show at the next load; nosniff keeps a file from running as
    // another type than the one it is served as.
    r.headers.push_back({"Cache-Control", "no-cache"});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    return r;
}

void WebFiles::handle(std::shared_ptr<Exchange> exchange) {
    exchange->respond(answer(exchange->request()));
}

}  // namespace tavrik::server
