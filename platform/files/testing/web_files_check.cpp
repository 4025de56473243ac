// The data folder's file calls in the browser build, run on a page in chromium by
// platform/web/test/files_test.js: a file replaced several times and then removed must read
// as missing, before and after a reload (the page's store restores the folder), and a
// damaged file kept aside must leave its name free. Prints one "files_check:" line a step to
// the page's console and "files_check: done" or "files_check: FAILED ...".
//   the page's query: ?phase=1 (write, replace, remove) or ?phase=2 (after the reload)
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/file_io.h"

namespace {

using namespace tavrik;

constexpr const char* k_folder = "/tavrik";  // the folder the page's store keeps

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("files_check: %s %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

bool missing(const std::string& path) {
    auto read = files::read_file(path, 1 << 20);
    return !read && read.error().kind == ErrorKind::not_found && !files::file_exists(path);
}

std::string content(const std::string& path) {
    auto read = files::read_file(path, 1 << 20);
    return read ? *read : "<" + read.error().message + ">";
}

void first_phase() {
    const std::string won = std::string(k_folder) + "/game_won.bin";
    for (const char* version : {"one", "two", "three"}) {
        check(files::write_file_atomic(won, version).ok(), std::string("write ") + version);
        check(content(won) == version, std::string("reads back ") + version);
    }
    check(files::remove_file(won).ok(), "remove");
    check(missing(won), "the removed file reads as missing");
    // A second removal finds nothing, and a file made anew starts from its own bytes.
    check(files::remove_file(won).ok() && missing(won), "removed again, still missing");
    check(files::create_file_exclusive(won, "fresh").ok() && content(won) == "fresh",
          "created anew after the removal");
    check(files::create_file_exclusive(won, "again").error().kind == ErrorKind::conflict,
          "a second create finds the name taken");
    check(files::remove_file(won).ok() && missing(won), "removed once more");

    const std::string kept = std::string(k_folder) + "/kept.bin";
    check(files::write_file_atomic(kept, "old").ok() && files::write_file_atomic(kept, "new").ok(),
          "a kept file written twice");
    auto aside = files::keep_aside(kept);
    check(aside.ok() && missing(kept) && content(aside ? *aside : "") == "new",
          "kept aside: its name is free and the copy holds the newest bytes");
}

void second_phase() {
    const std::string won = std::string(k_folder) + "/game_won.bin";
    check(missing(won), "after the reload the removed file is still missing");
    check(missing(std::string(k_folder) + "/kept.bin"), "after the reload the kept file is aside");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string phase = argc > 1 ? argv[1] : "1";
    (void)files::make_folders(k_folder);
    if (phase == "1")
        first_phase();
    else
        second_phase();
    std::printf(failures == 0 ? "files_check: done\n" : "files_check: FAILED %d checks\n",
                failures);
    return 0;
}
