// The page's static files: path checking, the walk beneath the folder, content types.
#include "server/web_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace tavrik::server {

namespace {

// Turns a request path into one regular file's bytes, or a refusal. answer() settles the method
// and the bare prefix first; then web_relative_path() decodes and checks the path purely as text,
// read_beneath() resolves it on disk under the root and reads it, and web_content_type() picks the
// type from the requested name. Refusals from the text check and the disk walk come back as Result
// errors, and answer() turns them into the same 404, so their differing reasons stay out of the
// response.
struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<TypeByExtension, 18> k_types{{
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
    {".webmanifest", "application/manifest+json; charset=utf-8"},
}};

// Returns -1 for a character that is not a hex digit; the caller must test for it before combining
// two digits.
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

// Empty pieces are kept: "fonts/" gives "fonts" and "", and an empty input gives one empty string.
// The path check relies on this to refuse doubled and trailing slashes, and since the result has
// at least one element, back() on it is valid.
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

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Calls `each` with every comma-separated item of a header value, trimmed.
template <class Each>
void for_each_item(std::string_view value, Each each) {
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view item = trim(value.substr(start, comma - start));
        if (!item.empty()) each(item);
        start = comma + 1;
    }
}

// Whether the client's Accept-Encoding takes `coding`: named, or "*", with a weight above 0
// (a coding named with q=0 is refused even where "*" would take it).
bool accepts_coding(std::string_view header, std::string_view coding) {
    bool named = false, refused = false, star = false;
    for_each_item(header, [&](std::string_view item) {
        const std::size_t semi = item.find(';');
        const std::string_view name = trim(item.substr(0, semi));
        bool wanted = true;
        if (semi != std::string_view::npos) {
            const std::string_view param = trim(item.substr(semi + 1));
            if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
                wanted = param.substr(2).find_first_not_of("0.") != std::string_view::npos;
        }
        if (same_ignoring_case(name, coding))
            (wanted ? named : refused) = true;
        else if (name == "*")
            star = wanted;
    });
    return !refused && (named || star);
}

// Text, scripts, WebAssembly and JSON shrink when compressed; pictures and fonts already are.
bool compressible(std::string_view type) {
    return type.starts_with("text/") || type.starts_with("application/wasm") ||
           type.find("json") != std::string_view::npos || type.starts_with("image/svg");
}

// A name the build gave its content's hash ("tavrik.0123456789abcdef.js"): what it names
// never changes, so a browser may keep it for good.
bool has_content_hash(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
         dot = name.find('.', dot + 1)) {
        const std::string_view rest = name.substr(dot + 1);
        const std::size_t end = rest.find('.');
        if (end == 16 &&
            rest.substr(0, end).find_first_not_of("0123456789abcdef") == std::string_view::npos)
            return true;
    }
    return false;
}

std::string http_date(std::time_t when) {
    std::tm tm{};
    ::gmtime_r(&when, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// The time of an HTTP date in its usual form; -1 when it is not one.
std::time_t parse_http_date(std::string_view text) {
    std::tm tm{};
    const std::string copy(trim(text));
    const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return -1;
    return ::timegm(&tm);
}

// Whether the client's copy, named by If-None-Match (or, without it, If-Modified-Since), is
// the file as it is now.
bool client_has_it(const HttpRequest& request, const std::string& etag, std::time_t modified) {
    if (request.has_header("if-none-match")) {
        bool match = false;
        for_each_item(request.header("if-none-match"), [&](std::string_view tag) {
            if (tag.starts_with("W/")) tag.remove_prefix(2);
            if (tag == "*" || tag == etag) match = true;
        });
        return match;
    }
    if (!request.has_header("if-modified-since")) return false;
    const std::time_t since = parse_http_date(request.header("if-modified-since"));
    return since >= 0 && modified <= since;
}

}  // namespace

std::string_view web_content_type(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    const std::size_t slash = file_name.rfind('/');
    // A dot before the last slash belongs to a folder: in "v1.2/readme" the dot is at 2 and the
    // slash at 4, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(file_name.substr(dot));
    // The table is in lower case, so ".PNG" must be folded to match. The cast matters because
    // tolower() is undefined for negative char values.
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
        // Both digits must exist: "%2" has size 2, so 0 + 2 >= 2 refuses it, while "%41" has size
        // 3 and passes.
        if (i + 2 >= rest.size()) return not_served("cut-off percent escape");
        const int hi = hex_value(rest[i + 1]);
        const int lo = hex_value(rest[i + 2]);
        if (hi < 0 || lo < 0) return not_served("bad percent escape");
        // "%2e" gives 2 * 16 + 14 = 46, which is '.'.
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // The checks run on the decoded text, so an escaped slash separates segments like a plain one:
    // "..%2fsecret.txt" becomes ".." and "secret.txt", and the first is refused for its leading
    // dot.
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
    // The root is stored in canonical form because read_beneath() compares it as a prefix with
    // other realpath() results; a root still holding links would match none of them.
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

namespace {

HttpResponse not_found(bool head) {
    HttpResponse r = HttpResponse::error(404, "no such file");
    r.head_only = head;
    return r;
}

}  // namespace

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
    if (!relative.ok()) return not_found(head);
    const std::string type(web_content_type(relative.value()));
    // A precompressed sibling the build made ("x.js.br", "x.js.gz"), when the client takes
    // its coding; brotli first, it is the smaller.
    std::shared_ptr<const FileBody> file;
    std::string coding;
    if (compressible(type)) {
        for (const auto& [suffix, name] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
            if (!accepts_coding(request.header("accept-encoding"), name)) continue;
            if (auto sibling = open_file(relative.value() + suffix); sibling.ok()) {
                file = std::move(sibling.value());
                coding = name;
                break;
            }
        }
    }
    if (!file) {
        auto plain = open_file(relative.value());
        if (!plain.ok()) return not_found(head);
        file = std::move(plain.value());
    }
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) return not_found(head);
    // The validators name this representation: its size, its time to the nanosecond and its
    // coding, so a rebuilt file or another coding never matches an old copy.
    char tag[80];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                  coding.empty() ? "" : "-", coding.c_str());
    const std::string etag = tag;

    HttpResponse r;
    r.status = 200;
    r.content_type = type;
    r.head_only = head;
    r.headers.push_back({"ETag", etag});
    r.headers.push_back({"Last-Modified", http_date(st.st_mtim.tv_sec)});
    // Hashed names never change and are kept for a year; everything else (the page itself,
    // the manifest, the service worker) is asked about again at each load, which a 304
    // answers in a few bytes. nosniff keeps a file from running as another type.
    r.headers.push_back({"Cache-Control", has_content_hash(relative.value())
                                              ? "public, max-age=31536000, immutable"
                                              : "no-cache"});
    if (compressible(type)) r.headers.push_back({"Vary", "Accept-Encoding"});
    if (!coding.empty()) r.headers.push_back({"Content-Encoding", coding});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    if (client_has_it(request, etag, st.st_mtim.tv_sec)) {
        r.status = 304;
        r.content_type.clear();
        return r;
    }
    r.file = std::move(file);
    return r;
}

void WebFiles::handle(std::shared_ptr<Exchange> exchange) {
    exchange->respond(answer(exchange->request()));
}

}  // namespace tavrik::server
