// A writer killed with SIGKILL at random moments never leaves a file that is neither the
// old content nor the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "platform/files/file_io.h"
#include "platform/files/secure_map.h"
#include "platform/files/temp_folder.h"

namespace tavrik::files {
namespace {

// Version v of the content: its number and a payload whose size and bytes follow from it,
// so a mix of two versions can't pass for either.
MapValue::Map version(std::int64_t v) {
    auto size = static_cast<std::size_t>(2000 + (v * 7919) % 60000);
    return {{"version", static_cast<double>(v)},
            {"payload", std::string(size, static_cast<char>('a' + v % 26))}};
}

// Saves versions from `first` on, forever, reporting on the pipe each version it starts
// and each it has finished: +v before, -v after.
[[noreturn]] void save_forever(SecureMapFiles& files, std::int64_t first, int report) {
    for (std::int64_t v = first;; ++v) {
        std::int64_t begin = v, end = -v;
        if (::write(report, &begin, sizeof begin) != sizeof begin) ::_exit(2);
        if (!files.save("game_u.bin", version(v)).ok()) ::_exit(3);
        if (::write(report, &end, sizeof end) != sizeof end) ::_exit(2);
    }
}

TEST(CrashSafety, KilledWriterLeavesTheOldOrTheNewFile) {
    constexpr int k_kills = 240;
    TempFolder temp;
    NullLog quiet;
    SecureMapFiles files(DataFolder(temp.path()), quiet);
    ASSERT_TRUE(files.save("game_u.bin", version(0)).ok());  // the key exists before any child
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> pause_us(0, 4000);
    std::int64_t last_done = 0;
    int torn_writes = 0;  // kills that landed between the start and the end of a save
    for (int kill = 0; kill < k_kills; ++kill) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            save_forever(files, last_done + 1, report[1]);
        }
        ::close(report[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;

        std::int64_t started = last_done, finished = last_done, message = 0;
        while (::read(report[0], &message, sizeof message) == sizeof message) {
            if (message > 0)
                started = message;
            else
                finished = -message;
        }
        ::close(report[0]);
        if (started != finished) ++torn_writes;

        auto loaded = files.load("game_u.bin");
        ASSERT_TRUE(loaded.ok()) << "kill " << kill << ": " << loaded.error().message;
        auto v = static_cast<std::int64_t>(find(*loaded, "version")->number());
        ASSERT_TRUE(v == finished || v == started)
            << "kill " << kill << ": version " << v << ", finished " << finished << ", started "
            << started;
        ASSERT_EQ(*loaded, version(v));
        last_done = v;
    }
    // Killed writers leave their temporary files; start-up sweeps them, and only them.
    int swept = remove_temporaries(temp.path());
    EXPECT_EQ(temp.names(), (std::vector<std::string>{"game_u.bin", "tavrik.key"}));
    // Not a pass condition (timing decides), but a run where no kill hit a save in the
    // middle would test little: record it.
    RecordProperty("torn_writes", torn_writes);
    std::cout << "kills: " << k_kills << ", inside a save: " << torn_writes
              << ", last version: " << last_done << ", temporaries swept: " << swept << "\n";
}

}  // namespace
}  // namespace tavrik::files
