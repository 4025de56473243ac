// The page's files at /play/: what is served with which type, and the paths that must never
// reach outside the page's folder, through real HTTP.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "server/testing/cloud_fixture.h"
#include "server/web_files.h"

namespace tavrik::server::testing {
namespace {

const std::string k_secret = "the cloud's signing key lives beside the page";

void write_file(const std::string& path, const std::string& text) {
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
    EXPECT_NE(both.find("Content-Length: 16\r\n"), std::string::npos) << both;
    EXPECT_EQ(both.substr(end_of_head + 4, 15), "HTTP/1.1 200 OK") << both;
    EXPECT_EQ(both.find("var Module"), std::string::npos) << both;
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
    EXPECT_NE(started.error().message.find("no-such-page"), std::string::npos);
}

TEST_F(CloudFixture, WithoutAPageFolderPlayIsNotServed) {
    EXPECT_EQ(http().get("/play/").status, 404);
}

}  // namespace
}  // namespace tavrik::server::testing
