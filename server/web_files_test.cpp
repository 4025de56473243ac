// The page's files at /play/: what is served with which type, and the paths that must never
// reach outside the page's folder, through real HTTP.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "server/testing/cloud_fixture.h"
#include "server/web_files.h"

namespace tavrik::server::testing {
namespace {

// Lays out a page folder with ordinary files, links and a pipe, then requests them over HTTP and
// checks status, headers and bodies. This text is the marker: it is written outside the page
// folder and into a hidden file within it, so finding it in a response body shows that something
// was served which must not be. The last two tests leave that folder aside and cover a configured
// folder that does not exist and a server given none here.
const std::string k_secret = "the cloud's signing key lives beside the page";

void write_file(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next line runs. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
}

class WebFilesTest : public CloudFixture {
protected:
    // The page's folder, with a secret next to it and links that try to leave it.
    void adjust(Options& options) override {
        const std::string base = m_folder.path();
        web = base + "/web";
        ::mkdir(web.c_str(), 0700);
        ::mkdir((web + "/fonts").c_str(), 0700);
        ::mkdir((base + "/outside").c_str(), 0700);
        write_file(base + "/secret.txt", k_secret);
        write_file(base + "/outside/secret.txt", k_secret);
        write_file(web + "/index.html", "<!doctype html><title>tavrik</title>");
        write_file(web + "/tavrik.js", "var Module = {};");
        write_file(web + "/tavrik.wasm", std::string("\0asm\1\0\0\0", 8));
        write_file(web + "/fonts/DejaVuSans.ttf", "ttf bytes");
        write_file(web + "/pegs.png", "\x89PNG");
        write_file(web + "/page.json", R"({"page":true})");
        write_file(web + "/.hidden", k_secret);
        // The build's forms: a hashed name, and compressed siblings of two files.
        write_file(web + "/tavrik-wasm.0123456789abcdef.js", "var hashed = 1;");
        write_file(web + "/tavrik.js.gz", "gzip of tavrik.js");
        write_file(web + "/tavrik.js.br", "brotli of tavrik.js");
        write_file(web + "/index.html.gz", "gzip of index.html");
        write_file(web + "/pegs.png.gz", "pictures are not sent compressed");
        EXPECT_EQ(::symlink("tavrik.js", (web + "/inside-link.js").c_str()), 0);
        EXPECT_EQ(::symlink("../secret.txt", (web + "/escape.txt").c_str()), 0);
        EXPECT_EQ(::symlink((base + "/outside").c_str(), (web + "/linkdir").c_str()), 0);
        EXPECT_EQ(::symlink("/etc/passwd", (web + "/passwd").c_str()), 0);
        EXPECT_EQ(::mkfifo((web + "/pipe").c_str(), 0600), 0);
        options.web_dir = web;
    }

    std::string web;
};

TEST_F(WebFilesTest, PageFilesAreServedWithTheirTypes) {
    const struct {
        const char* target;
        const char* type;
        // A std::string rather than a pointer, since the wasm body holds NUL bytes that a C string
        // comparison would stop at.
        std::string body;
    } cases[] = {
        {"/play/", "text/html; charset=utf-8", "<!doctype html><title>tavrik</title>"},
        {"/play/?classic=1&seed=7", "text/html; charset=utf-8",
         "<!doctype html><title>tavrik</title>"},
        {"/play/index.html", "text/html; charset=utf-8", "<!doctype html><title>tavrik</title>"},
        {"/play/tavrik.js", "text/javascript; charset=utf-8", "var Module = {};"},
        {"/play/%74avrik.js", "text/javascript; charset=utf-8", "var Module = {};"},
        {"/play/tavrik.wasm", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
        {"/play/fonts/DejaVuSans.ttf", "font/ttf", "ttf bytes"},
        {"/play/pegs.png", "image/png", "\x89PNG"},
        // Not the tree, though it ends in ".json".
        {"/play/page.json", "application/json; charset=utf-8", R"({"page":true})"},
        // A link that stays inside the folder is followed.
        {"/play/inside-link.js", "text/javascript; charset=utf-8", "var Module = {};"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http().get(c.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), c.type);
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(WebFilesTest, HostilePathsNeverLeaveTheFolder) {
    // The entries are refused at different stages. Dots, bad escapes and empty segments fail the
    // text check: "%252e" decodes once to "%2e", whose '%' is not allowed in a name. "escape.txt",
    // "linkdir" and "passwd" pass it and fail on where they resolve to, while "fonts" and "pipe"
    // are opened and then refused as not regular files.
    const char* hostile[] = {
        "/play/../secret.txt",
        "/play/fonts/../../secret.txt",
        "/play/%2e%2e/secret.txt",
        "/play/%2E%2E%2Fsecret.txt",
        "/play/..%2fsecret.txt",
        "/play/.%2e/secret.txt",
        "/play/%252e%252e%252fsecret.txt",  // encoded twice
        "/play/..%5csecret.txt",            // a backslash
        "/play/..\\secret.txt",
        "/play//etc/passwd",
        "/play/%2fetc%2fpasswd",
        "/play/%2Fetc/passwd",
        "/play/%00index.html",
        "/play/index.html%00.png",
        "/play/.hidden",
        "/play/./index.html",
        "/play/fonts",   // a folder: no listing
        "/play/fonts/",  // nor with the slash
        "/play/escape.txt",
        "/play/linkdir/secret.txt",
        "/play/passwd",
        "/play/pipe",  // a pipe, which must not hold the thread
        "/play/missing.js",
        "/play/%zz",
        "/play/%",
        "/play/%2",
        "/play/index.html/",
        "/play/~/secret.txt",
    };
    for (const char* target : hostile) {
        SCOPED_TRACE(target);
        auto r = http().get(target);
        EXPECT_EQ(r.status, 404);
        // The status alone would not show a leak in the error's body, so both the marker and the
        // usual start of /etc/passwd are looked for.
        EXPECT_EQ(r.body.find(k_secret), std::string::npos);
        EXPECT_EQ(r.body.find("root:"), std::string::npos);
    }
}

TEST_F(WebFilesTest, TheWalkBeneathTheFolderKeepsItOnItsOwn) {
    // What the walk is handed after the earlier layers; here it is their last guard, so each
    // path outside or upward must be refused, never thrown on or opened.
    char canonical[PATH_MAX];
    ASSERT_NE(::realpath(web.c_str(), canonical), nullptr);
    const std::string root = canonical;
    const std::string hostile[] = {
        "/etc/passwd",  // shorter than the root
        root,
        root + "/",
        root + "x/index.html",  // a sibling sharing the root's name as a prefix
        root + "/../secret.txt",
        root + "/fonts/../../secret.txt",
        root + "/./index.html",
        root + "//index.html",
        root + "/passwd",  // a link, not followed
        root + "/linkdir/secret.txt",
        root + "/fonts",  // a folder
        root + "/pipe",
        "",
        "relative/index.html",
    };
    for (const std::string& path : hostile) {
        SCOPED_TRACE(path);
        auto opened = open_beneath(root, path, 1u << 20);
        EXPECT_FALSE(opened.ok());
    }
    auto fine = open_beneath(root, root + "/fonts/DejaVuSans.ttf", 1u << 20);
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(fine.value()->size(), std::string("ttf bytes").size());
}

TEST_F(WebFilesTest, ALargeFileIsSentWholeInPieces) {
    std::string big;
    for (int i = 0; big.size() < (5u << 20); ++i) big += std::to_string(i) + ",";
    write_file(web + "/big.data", big);
    auto r = http().get("/play/big.data");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-length"), std::to_string(big.size()));
    EXPECT_TRUE(r.body == big) << "got " << r.body.size() << " of " << big.size() << " bytes";
    // The connection goes on after it.
    EXPECT_EQ(http().get("/play/tavrik.js").body, "var Module = {};");
}

TEST_F(WebFilesTest, OnlyGetAndHeadAreAnswered) {
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method);
        auto r = http().request(method, "/play/index.html", "x");
        EXPECT_EQ(r.status, 405);
        EXPECT_EQ(r.header("allow"), "GET, HEAD");
    }
    // HEAD tells the length and sends no body: the next answer on the connection follows
    // right after the head.
    const std::string both = http().raw(
        "HEAD /play/tavrik.js HTTP/1.1\r\nHost: a\r\n\r\n"
        "GET /play/pegs.png HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const std::size_t end_of_head = both.find("\r\n\r\n");
    ASSERT_NE(end_of_head, std::string::npos) << both;
    // "var Module = {};" is 16 bytes long.
    EXPECT_NE(both.find("Content-Length: 16\r\n"), std::string::npos) << both;
    // The 4 skips the blank line's "\r\n\r\n", and 15 is the length of the status line compared.
    // Had HEAD sent its body, those bytes would stand here instead.
    EXPECT_EQ(both.substr(end_of_head + 4, 15), "HTTP/1.1 200 OK") << both;
    EXPECT_EQ(both.find("var Module"), std::string::npos) << both;
}

TEST_F(WebFilesTest, ACompressedSiblingIsSentWhenTheClientTakesItsCoding) {
    const struct {
        const char* target;
        const char* accept;  // Accept-Encoding; nullptr for none
        const char* coding;  // Content-Encoding expected ("" for none)
        const char* body;
    } cases[] = {
        {"/play/tavrik.js", "gzip, deflate, br", "br", "brotli of tavrik.js"},
        {"/play/tavrik.js", "gzip", "gzip", "gzip of tavrik.js"},
        {"/play/tavrik.js", "br;q=0, gzip;q=0.5", "gzip", "gzip of tavrik.js"},
        {"/play/tavrik.js", "*", "br", "brotli of tavrik.js"},
        {"/play/tavrik.js", "*, br;q=0", "gzip", "gzip of tavrik.js"},
        {"/play/tavrik.js", "identity", "", "var Module = {};"},
        {"/play/tavrik.js", "gzip;q=0.000, br;q=0", "", "var Module = {};"},
        {"/play/tavrik.js", nullptr, "", "var Module = {};"},
        {"/play/", "br, gzip", "gzip", "gzip of index.html"},    // no brotli sibling: gzip
        {"/play/tavrik.wasm", "br, gzip", "", "\0asm\1\0\0\0"},  // no sibling at all
        {"/play/pegs.png", "gzip", "", "\x89PNG"},               // never for a picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " with " + (c.accept ? c.accept : "nothing"));
        HeaderList headers;
        if (c.accept) headers.push_back({"Accept-Encoding", c.accept});
        auto r = http().get(c.target, headers);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-encoding"), c.coding);
        EXPECT_EQ(r.body, std::string(c.body, std::strlen(c.body) + (c.body[0] == 0 ? 8 : 0)));
        // The type is the file's own, whatever coding carries it.
        EXPECT_NE(r.header("content-type"), "application/octet-stream");
    }
    EXPECT_EQ(http().get("/play/tavrik.js").header("vary"), "Accept-Encoding");
    EXPECT_EQ(http().get("/play/pegs.png").header("vary"), "");
}

TEST_F(WebFilesTest, ACopyTheClientHasIsAnsweredNotModifiedAndHashedNamesAreKeptForAYear) {
    auto first = http().get("/play/tavrik.js", {{"Accept-Encoding", "br"}});
    const std::string etag = first.header("etag");
    const std::string modified = first.header("last-modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_NE(modified.find(" GMT"), std::string::npos) << modified;
    EXPECT_EQ(first.header("cache-control"), "no-cache") << "names without a hash revalidate";

    auto again =
        http().get("/play/tavrik.js", {{"Accept-Encoding", "br"}, {"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.header("etag"), etag);
    auto listed = http().get(
        "/play/tavrik.js", {{"Accept-Encoding", "br"}, {"If-None-Match", "\"other\", W/" + etag}});
    EXPECT_EQ(listed.status, 304);
    // Another coding is another copy: the brotli copy's tag does not match the plain file.
    auto plain = http().get("/play/tavrik.js", {{"If-None-Match", etag}});
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "var Module = {};");
    EXPECT_NE(plain.header("etag"), etag);
    EXPECT_EQ(http().get("/play/tavrik.js", {{"If-None-Match", "\"stale\""}}).status, 200);

    // Without a tag, the time: not modified since then, or modified since long ago.
    EXPECT_EQ(http().get("/play/tavrik.js", {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(http()
                  .get("/play/tavrik.js", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}})
                  .status,
              200);
    EXPECT_EQ(http().get("/play/tavrik.js", {{"If-Modified-Since", "yesterday"}}).status, 200);

    // A file rewritten gets a new tag: the old copy is no longer the file.
    write_file(web + "/tavrik.js", "var Module = {changed: true};");
    EXPECT_EQ(http().get("/play/tavrik.js", {{"If-None-Match", plain.header("etag")}}).status, 200);

    auto hashed = http().get("/play/tavrik-wasm.0123456789abcdef.js");
    EXPECT_EQ(hashed.status, 200);
    EXPECT_EQ(hashed.header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(http().get("/play/").header("cache-control"), "no-cache");
}

TEST_F(WebFilesTest, PlayWithoutSlashRedirectsKeepingTheQuery) {
    auto r = http().get("/play?classic=2&seed=9");
    EXPECT_EQ(r.status, 308);
    EXPECT_EQ(r.header("location"), "/play/?classic=2&seed=9");
}

TEST(WebFilesStart, AMissingFolderStopsTheCloudFromStarting) {
    TempFolder folder;
    Options options;
    options.data_dir = folder.path() + "/cloud";
    options.web_dir = folder.path() + "/no-such-page";
    Server server(options);
    auto started = server.start();
    ASSERT_FALSE(started.ok());
    // WebFiles::open() puts the configured folder in its message, so the failed start names the
    // path to correct.
    EXPECT_NE(started.error().message.find("no-such-page"), std::string::npos);
}

// Uses the base fixture directly, so the adjust() above does not run and sets no web_dir.
TEST_F(CloudFixture, WithoutAPageFolderPlayIsNotServed) {
    EXPECT_EQ(http().get("/play/").status, 404);
}

}  // namespace
}  // namespace tavrik::server::testing
