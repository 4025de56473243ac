// The game's side of a fuzz input: a GameState with its stores in a fresh data folder
// (removed afterwards), signed in as "me", holding a joined game "g1" of category "2_4"
// against "rival", a waiting challenge "w1" and a rematch request "g1_1".
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.h"
#include "platform/files/debug_log.h"
#include "state/game_state.h"
#include "storage/storage.h"

namespace tavrik::fuzz {

class FuzzDevice {
public:
    FuzzDevice() : m_folder(make_folder()), clock(1'700'000'000'000) {
        auto folder = files::DataFolder::open(m_folder);
        if (!folder.ok()) fail("no data folder");
        storage = std::make_unique<storage::Storage>(std::move(folder.value()), m_log);
        gs.storage = storage.get();
        gs.clock = &clock;
        gs.settings.uid = "me";
        gs.games.gameSaveFile = "game_me.bin";
        gs.profile.userFile = "user_me.bin";
        gs.profile.coin = 500;
        store({.id = "g1",
               .type = 2,
               .color = 4,
               .gameExpiry = 1'700'000'999'000,
               .p1 = "me",
               .puzzle1 = "0,1,2,3",
               .progress1 = "5,5,5,5",
               .status1 = 1,
               .p2 = "rival",
               .puzzle2 = "3,2,1,0",
               .gameOn = 1});
        store({.id = "w1",
               .type = 1,
               .color = 5,
               .gameExpiry = 1'700'000'999'000,
               .p1 = "me",
               .puzzle1 = "0,1,2,3,4"});
        store({.id = "g1_1",
               .type = 2,
               .color = 4,
               .gameExpiry = 1'700'086'400'000,
               .rematch = 1,
               .p1 = "me",
               .puzzle2 = "1,1,2,2"});
    }
    ~FuzzDevice() {
        storage.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    FuzzDevice(const FuzzDevice&) = delete;
    FuzzDevice& operator=(const FuzzDevice&) = delete;

    static void fail(const char* what) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }

private:
    static std::string make_folder() {
        // A memory file system where there is one: every input writes its stores afresh.
        std::string dir = std::filesystem::exists("/dev/shm") ? "/dev/shm/tavrik-fuzz-XXXXXX"
                                                              : "/tmp/tavrik-fuzz-XXXXXX";
        if (!::mkdtemp(dir.data())) fail("no temporary folder");
        return dir;
    }
    void store(const storage::SavedGame& g) {
        if (!storage->games.save_game(gs.games, g, {}).ok())
            fail("the start games were not stored");
    }

    std::string m_folder;
    files::NullLog m_log;

public:
    core::FakeClock clock;
    std::unique_ptr<storage::Storage> storage;
    GameState gs;
};

}  // namespace tavrik::fuzz
