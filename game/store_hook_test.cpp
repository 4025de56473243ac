// A closed row reaches the stored game list: its progress, time and state, in the file itself.
#include "game/store_hook.h"

#include <gtest/gtest.h>

#include "game/game_test_util.h"
#include "platform/files/temp_folder.h"

namespace tavrik::game {
namespace {

// Plays two guesses on a screen whose hook writes to a store in a temporary folder, then loads the
// file into a second list, so the checks see what reached the disk and not the list in memory. The
// game has to be saved to the list before the first guess, because the hook changes nothing for a
// game it can't find there.
TEST(StoreHook, EachClosedRowUpdatesTheStoredGame) {
    files::TempFolder temp;
    files::MemoryLog log;
    files::SecureMapFiles secure{files::DataFolder(temp.path()), log};
    storage::GameListStore store{secure, log};
    storage::GameList list;
    list.gameSaveFile = storage::game_file_name("player");

    GameHooks hooks;
    hooks.store_player_side = store_in_game_list(store, list);
    testing::Screen g(1080, 2160, hooks);
    g.open_classic_with_code(4, "0,1,2,3");
    ASSERT_TRUE(
        store
            .save_game(list, storage::saved_game_of(g.session()), storage::opponent_of(g.session()))
            .ok());
    g.step(100);
    ASSERT_TRUE(g.play_guess(core::Pegs{0, 0, 1, 1}));
    ASSERT_TRUE(g.play_guess(core::Pegs{0, 1, 2, 3}));

    storage::GameList reread;
    reread.gameSaveFile = list.gameSaveFile;
    store.load_save_game(reread);
    ASSERT_EQ(reread.totalGames, 1);
    const core::GameRecord& r = reread.data[0];
    EXPECT_EQ(r.progress1.to_text(), "0,0,1,1:0,1,2,3");
    EXPECT_EQ(r.status1.to_text(), "2");
    EXPECT_EQ(r.time1.as_int(), g.session().own.time);
    EXPECT_EQ(r.puzzle1.to_text(), "0,1,2,3");
    // The store reports a failed write only through the log, so a quiet log belongs to the result.
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace tavrik::game
