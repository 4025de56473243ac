// Two-player play on the game screen with the stores, a fake cloud and the app's hooks: the
// watch of the opponent's node from the screen's creation, the opponent's progress flowing
// into the stored game and onto the second board, the board buttons, an expired game shown
// finished, a game decided by the opponent's update settled once, and opponent nodes that do
// not read changing nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"
#include "game/game_end.h"
#include "game/game_info_dialog.h"
#include "game/game_test_util.h"
#include "game/opponent_board.h"
#include "net/fake_cloud_client.h"
#include "online/outbox.h"
#include "online/wallet.h"
#include "platform/files/debug_log.h"
#include "rewards/counters.h"
#include "storage/storage.h"

namespace tavrik::game {
namespace {

using testing::Screen;

constexpr const char* k_id = "player1700000000";
constexpr const char* k_rival_node = "games/1_4/player1700000000/p2";
constexpr const char* k_winner_node = "games/1_4/player1700000000/winner";

std::string fresh_folder(const std::string& name) {
    const std::string dir = ::testing::TempDir() + "/tavrik_duel_" + name;
    std::filesystem::remove_all(dir);
    return dir;
}

GameHooks app_hooks() {
    return two_player_hooks(end_of_game_hooks(testing::store_hook()));
}

std::string node(const std::string& progress, int status, int time = 30) {
    return R"({"uid":"rival","puzzle":"0,1,2,3","progress":")" + progress + R"(","time":)" +
           std::to_string(time) + R"(,"status":)" + std::to_string(status) +
           R"(,"name":"Rival","photo":"3","trophy":1200})";
}

// The player (host) of a Common game of 4 pegs, code 0,1,2,3, against "rival".
struct Duel {
    explicit Duel(const std::string& name)
        : storage(files::DataFolder::open(fresh_folder(name)).value(), log),
          g(1080, 2160, app_hooks()),
          outbox(g.rt, &storage.secure, g.clock),
          cloud(outbox) {
        GameState& gs = g.state;
        gs.storage = &storage;
        // The game's writes go through its outbox, as the program's do.
        outbox.attach(cloud);
        online::use_outbox(gs, outbox);
        cloud.set_signed_in("player");
        gs.settings.uid = "player";
        gs.games.gameSaveFile = "game_player.bin";
        gs.profile.userFile = "user_player.bin";
        (void)storage.profiles.load_user_profile(gs.profile, 0, gs.config, g.clock);
        (void)online::open_wallet(gs);
        g.after_frame = [this] { outbox.pump(); };
    }
    // Stores the game with the player's side as given and opens it as the game list does.
    void open(const std::string& progress1, int status1, std::int64_t expiry_from_now = 3'600'000,
              const std::string& progress2 = "", int status2 = core::k_state_new,
              std::int64_t time2 = 0) {
        storage::SavedGame game;
        game.id = k_id;
        game.type = core::k_type_common;
        game.color = 4;
        game.gameExpiry = g.clock.now_ms() + expiry_from_now;
        game.p1 = "player";
        game.puzzle1 = "0,1,2,3";
        game.progress1 = progress1;
        game.time1 = 20;
        game.status1 = status1;
        game.p2 = "rival";
        game.puzzle2 = "0,1,2,3";
        game.progress2 = progress2;
        game.status2 = status2;
        game.time2 = time2;
        game.gameOn = 1;
        // As matchmaking stores it: with its fee.
        ASSERT_TRUE(online::store_paid_game(g.state, game, {"3", "Rival", 1200}));
        ASSERT_EQ(core::load_game(g.session(), g.state.games.data, k_id, 0, g.clock).code,
                  core::k_load_loaded);
        before = g.state.profile;
        g.rt.goto_screen("game");
        g.step(2);
    }
    const core::GameRecord* stored() {
        list = storage::GameList{};
        list.gameSaveFile = g.state.games.gameSaveFile;
        storage.games.load_save_game(list);
        return core::find_game(list.data, k_id);
    }
    int winner_writes() const {
        int n = 0;
        for (const auto& w : cloud.writes())
            if (w.path == k_winner_node) ++n;
        return n;
    }
    // Lets every dialog finish popping in (and paying out).
    void settle() { g.step(ui::PopupDialog::k_pop_frames + 40); }

    files::NullLog log;
    storage::Storage storage;
    Screen g;
    online::Outbox outbox;
    net::FakeCloudClient cloud;
    storage::Profile before;
    storage::GameList list;
};

TEST(Duel, TheOpponentsProgressFlowsIntoTheStoreAndOntoTheSecondBoard) {
    Duel d("flow");
    d.open("", core::k_state_playing);
    ASSERT_EQ(d.cloud.watch_count(), 1u) << "the watch starts with the screen, node or not";
    auto* board = d.g.rt.find_first<OpponentBoard>();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->touch_rows(), 1);
    EXPECT_EQ(d.g.rt.view(1).x, k_board_offset);

    d.cloud.set_node(k_rival_node, node("5,5,5,5", 1));
    ASSERT_TRUE(d.g.step_until([&] { return d.g.session().opponent.rows == 1; }, 10));
    EXPECT_EQ(board->touch_rows(), 2);
    EXPECT_EQ(d.g.session().opponent.black[0], 0);
    EXPECT_EQ(d.stored()->progress2.to_text(), "5,5,5,5");
    EXPECT_EQ(d.stored()->status2.to_text(), "1");
    EXPECT_EQ(d.stored()->progress1.to_text(), "") << "the player's side is untouched";

    d.cloud.set_node(k_rival_node, node("5,5,5,5:0,1,2,2", 1, 45));
    ASSERT_TRUE(d.g.step_until([&] { return d.g.session().opponent.rows == 2; }, 10));
    EXPECT_EQ(d.g.session().opponent.black[1], 3);
    EXPECT_EQ(d.g.rt.find_first<TopBoard2>()->timeString()[2], "45");
    EXPECT_EQ(d.winner_writes(), 0) << "nothing is decided while the player plays";
    EXPECT_EQ(d.g.rt.count(names::game_info), 0);
}

TEST(Duel, AGuessMadeWhileTheCloudIsAwayReachesItWhenItAnswersAgain) {
    Duel d("away");
    d.open("", core::k_state_playing);
    d.cloud.set_offline(true);
    ASSERT_TRUE(d.g.play_guess({3, 3, 3, 3}));
    ASSERT_TRUE(d.g.play_guess({0, 1, 2, 3}));  // broken while the cloud is away
    for (int i = 0; i < 200; ++i) {
        d.g.clock.advance_ms(100);
        d.g.step(1);
    }
    EXPECT_EQ(d.cloud.node("games/1_4/player1700000000/p1"), "null");
    EXPECT_GT(d.outbox.pending("player"), 0u) << "the side waits, stored";
    d.cloud.set_offline(false);
    for (int i = 0; i < 400 && d.outbox.pending("player") > 0; ++i) {
        d.g.clock.advance_ms(100);
        d.g.step(1);
    }
    const std::string side = d.cloud.node("games/1_4/player1700000000/p1");
    EXPECT_NE(side.find("\"progress\":\"3,3,3,3:0,1,2,3\""), std::string::npos) << side;
    EXPECT_NE(side.find("\"status\":2"), std::string::npos) << side;
}

TEST(Duel, TheBoardButtonsSwitchViewsOnlyWithNoDialogOpen) {
    Duel d("buttons");
    d.open("", core::k_state_playing);
    ASSERT_TRUE(d.g.step_until([&] { return d.g.rt.find(names::board2_button)->scale > 0.9f; }));
    d.g.tap(*d.g.rt.find(names::board2_button));
    EXPECT_EQ(d.g.rt.visible_view(), 1);
    const engine::Element* back = d.g.rt.find(names::board1_button);
    d.g.tap(back->x - k_board_offset, back->y);  // touches are in view units
    EXPECT_EQ(d.g.rt.visible_view(), 0);
    open_game_info_dialog(d.g.rt);
    d.g.step(2);
    d.g.tap(*d.g.rt.find(names::board2_button));
    EXPECT_EQ(d.g.rt.visible_view(), 0) << "a dialog holds the buttons";
}

TEST(Duel, AnExpiredGameIsShownFinished) {
    Duel d("expired");
    d.open("5,5,5,5", core::k_state_playing, -60'000);
    d.g.step(60);
    EXPECT_EQ(d.g.session().showPuzzle, 1);
    EXPECT_EQ(controller_of(d.g.rt).playable(), false);
    EXPECT_EQ(d.g.rt.count(names::game_info), 1);
}

// The player finished first (broke the code in 2); the opponent's update breaks it in 3.
TEST(Duel, AGameDecidedByTheOpponentsUpdateIsSettledOnce) {
    Duel d("decided");
    d.open("5,5,5,5:0,1,2,3", core::k_state_broken);
    d.settle();
    // The dialog opened with the game does not pay: nothing is decided yet.
    ASSERT_EQ(d.g.rt.count(names::game_info), 1);
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin);
    d.g.rt.show_view(1);

    d.cloud.set_node(k_rival_node, node("5,5,5,5:4,4,4,4:0,1,2,3", 2));
    d.settle();
    EXPECT_EQ(d.cloud.node(k_winner_node), "\"1_player\"");
    EXPECT_EQ(d.stored(), nullptr) << "a settled game leaves the list";
    EXPECT_EQ(d.g.rt.visible_view(), 0) << "the player's own board is shown";
    const std::int64_t prize = storage::get_game_reward(d.g.state.config, 1, 0);
    // The dialog that was open pays, as the game has just left the list.
    ASSERT_EQ(d.g.rt.count(names::game_info), 1);
    EXPECT_EQ(d.g.rt.find_first<GameInfoDialog>()->status, "You won");
    EXPECT_EQ(d.g.rt.count(names::rematch_button), 1) << "the game's node is still there";
    // The dialog was open before the decision: its trophies count from before the settlement
    // to after it.
    EXPECT_EQ(d.g.rt.find_first<GameInfoDialog>()->own_trophy_shown(), d.before.trophy + 1);
    EXPECT_EQ(d.g.rt.find_first<GameInfoDialog>()->opponent_trophy_shown(), 1200 - 1);
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin + prize);
    EXPECT_EQ(d.g.state.profile.trophy, d.before.trophy + 1);

    // The same side again (a reconnection), and the dialog opened a second time: no more.
    d.cloud.set_node(k_rival_node, node("5,5,5,5:4,4,4,4:0,1,2,3", 2, 31));
    d.settle();
    open_game_info_dialog(d.g.rt);
    d.settle();
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin + prize);
    EXPECT_EQ(d.g.state.profile.trophy, d.before.trophy + 1);
    EXPECT_EQ(d.winner_writes(), 1);
}

// Closing the dialog during its pop-in (its close button works at once) still pays: the
// decided game has left the list, so this is the only chance.
TEST(Duel, ADecidedGamesDialogClosedEarlyStillPaysOnce) {
    Duel d("closed_early");
    d.open("5,5,5,5:0,1,2,3", core::k_state_broken);
    d.settle();
    d.g.rt.find_first<GameInfoDialog>()->close();
    d.settle();
    d.cloud.set_node(k_rival_node, node("5,5,5,5:4,4,4,4:0,1,2,3", 2));
    ASSERT_TRUE(d.g.step_until([&] { return d.g.rt.count(names::game_info) == 1; }, 10));
    d.g.step(3);
    d.g.rt.find_first<GameInfoDialog>()->close();
    d.settle();
    const std::int64_t prize = storage::get_game_reward(d.g.state.config, 1, 0);
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin + prize);
    open_game_info_dialog(d.g.rt);
    d.settle();
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin + prize);
}

// The host broke the code in 1 and went to the menu; the guest broke it in 2. The host opens
// the ended game from the list: its dialog opens while the opponent's rows are still being
// put on the second board, and must count them from the stored progress, not from the board.
TEST(Duel, ADecidedGameOpenedLaterFromTheListIsShownAndPaidAsWon) {
    Duel d("opened_later");
    d.cloud.set_node(k_rival_node, node("5,5,5,5:0,1,2,3", 2));
    d.open("0,1,2,3", core::k_state_broken, 3'600'000, "5,5,5,5:0,1,2,3", core::k_state_broken);
    d.settle();
    auto* info = d.g.rt.find_first<GameInfoDialog>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->winner, core::k_winner_local);
    EXPECT_EQ(info->status, "You won");
    const std::int64_t prize = storage::get_game_reward(d.g.state.config, 1, 0);
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin + prize);
    EXPECT_EQ(d.g.state.profile.trophy, d.before.trophy + 1);
    EXPECT_EQ(d.cloud.node(k_winner_node), "\"1_player\"");
    EXPECT_EQ(d.stored(), nullptr);
    // The counters show what was settled.
    for (auto* c : d.g.rt.find_all<rewards::PrizeCounter>())
        EXPECT_EQ(c->targetCoin, c->owner == 1 ? prize : 0);
    EXPECT_EQ(info->own_trophy_shown(), d.before.trophy + 1);
}

// The player's last row breaks the code in 2; while its key pegs are still landing the
// opponent's update arrives, also broken in 2 but faster. The row counts from the moment it
// was scored: the opponent wins on time, and nothing is paid and then taken back.
TEST(Duel, AnOpponentUpdateWhileTheLastRowClosesCountsThatRow) {
    Duel d("last_row");
    d.open("5,5,5,5", core::k_state_playing);
    d.settle();
    d.g.rt.find_first<GameInfoDialog>()->close();  // opened with the stored row
    d.settle();
    ASSERT_TRUE(d.g.step_until([&] { return d.g.tray_ready(); }));
    for (int c : {0, 1, 2, 3}) {
        ASSERT_TRUE(d.g.step_until([&] { return d.g.tray_peg(c) != nullptr; }));
        d.g.tap(*d.g.tray_peg(c));
    }
    ASSERT_TRUE(d.g.step_until([&] { return d.g.session().submitReady == 1; }));
    d.g.press_guess();
    ASSERT_TRUE(d.g.rowLocked());
    ASSERT_EQ(d.g.session().own.rows, 1) << "the row has not closed yet";
    d.cloud.set_node(k_rival_node, node("5,5,5,5:0,1,2,3", 2, 10));
    ASSERT_TRUE(d.g.step_until([&] { return d.winner_writes() > 0; }, 10));
    EXPECT_TRUE(d.g.rowLocked()) << "decided before the row closed";
    EXPECT_EQ(d.cloud.node(k_winner_node), "\"2_player\"");
    d.settle();
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin);
    EXPECT_EQ(d.g.state.profile.trophy, d.before.trophy - 1);
    ASSERT_NE(d.g.rt.find_first<GameInfoDialog>(), nullptr);
    EXPECT_EQ(d.g.rt.find_first<GameInfoDialog>()->status, "You lost");
    // The end-of-game dialog's closing decides the same.
    ASSERT_TRUE(d.g.step_until([&] { return d.g.rt.count("game_complete_dialog") == 1; }, 300));
    d.g.rt.find_first<GameCompleteDialog>()->close();
    d.settle();
    EXPECT_EQ(d.cloud.node(k_winner_node), "\"2_player\"");
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin);
    EXPECT_EQ(d.g.state.profile.trophy, d.before.trophy - 1);
}

// Rematch tapped while the dialog of a just-decided game is still popping in: the screen
// changes at once, so no closing step of the dialog runs. The prize was settled with the
// decision and stays.
TEST(Duel, ARematchTappedWhileTheDialogPopsInKeepsThePrize) {
    Duel d("rematch_pop_in");
    int matching = 0;
    d.g.rt.add_screen("game_matching", [&](engine::Runtime&) { ++matching; });
    d.open("0,1,2,3", core::k_state_broken);
    d.settle();
    ASSERT_NE(d.g.rt.find_first<GameInfoDialog>(), nullptr);
    d.g.rt.find_first<GameInfoDialog>()->close();
    d.settle();
    d.cloud.set_node(k_rival_node, node("5,5,5,5:0,1,2,3", 2));
    ASSERT_TRUE(d.g.step_until([&] { return d.g.rt.count(names::game_info) == 1; }, 10));
    auto* info = d.g.rt.find_first<GameInfoDialog>();
    ASSERT_NE(info->phase(), ui::PopupDialog::Phase::open) << "still popping in";
    info->ask_rematch();
    EXPECT_EQ(matching, 1);
    const std::int64_t prize = storage::get_game_reward(d.g.state.config, 1, 0);
    EXPECT_EQ(d.g.state.profile.coin, d.before.coin + prize);
    storage::Profile stored;
    stored.userFile = d.g.state.profile.userFile;
    (void)d.storage.profiles.load_user_profile(stored, 0, d.g.state.config, d.g.clock);
    EXPECT_EQ(stored.coin, d.before.coin + prize);
    EXPECT_EQ(stored.trophy, d.before.trophy + 1);
}

// Another device may write anything. A node that does not read is that side with no valid
// guesses: it is logged and ignored, never stored, never decides the game.
TEST(Duel, OpponentNodesThatDoNotReadChangeNothing) {
    const std::string full12 = [] {
        std::string p;
        for (int i = 0; i < 13; ++i) p += (i ? ":" : "") + std::string("5,5,5,5");
        return p;
    }();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"too many guesses", node(full12, 2)},
        {"a colour out of range", node("6,0,0,0", 1)},
        {"non-digits", node("a,b,c,d", 1)},
        {"a short guess", node("0,1,2", 1)},
        {"a long guess", node("0,1,2,3,4", 1)},
        {"negative time", node("0,1,2,3", 2, -5)},
        {"huge time", R"({"puzzle":"0,1,2,3","progress":"0,1,2,3","time":1e15,"status":2})"},
        {"missing progress", R"({"puzzle":"0,1,2,3","time":3,"status":2})"},
        {"missing status", R"({"puzzle":"0,1,2,3","progress":"0,1,2,3","time":3})"},
        {"progress a number", R"({"puzzle":"0,1,2,3","progress":5,"time":3,"status":2})"},
        {"time an object", R"({"puzzle":"0,1,2,3","progress":"0,1,2,3","time":{},"status":2})"},
        {"status a list", R"({"puzzle":"0,1,2,3","progress":"0,1,2,3","time":3,"status":[2]})"},
        {"not an object", R"(["0,1,2,3"])"},
        {"a text", R"("won")"},
        {"status 2 without a broken code", node("5,5,5,5", 2)},
        {"an unknown status", node("5,5,5,5", 4)},
        {"a puzzle out of range", R"({"puzzle":"9,9,9,9","progress":"9,9,9,9","time":3,)"
                                  R"("status":2})"},
    };
    Duel d("bad");
    // The player is done, so any node that read as finished would decide the game.
    d.open("5,5,5,5:0,1,2,3", core::k_state_broken);
    d.settle();
    d.cloud.set_node(k_rival_node, node("5,5,5,5", 1));
    ASSERT_TRUE(d.g.step_until([&] { return d.g.session().opponent.rows == 1; }, 10));
    const core::GameRecord record = *d.stored();
    const core::Session session = d.g.session();
    for (const auto& [what, json] : cases) {
        SCOPED_TRACE(what);
        d.cloud.set_node(k_rival_node, json);
        d.g.step(5);
        ASSERT_NE(d.stored(), nullptr);
        EXPECT_EQ(*d.stored(), record);
        EXPECT_EQ(d.g.session().opponent.progress, session.opponent.progress);
        EXPECT_EQ(d.g.session().opponent.state, session.opponent.state);
        EXPECT_EQ(d.g.session().opponent.rows, 1);
        EXPECT_EQ(d.winner_writes(), 0);
        EXPECT_EQ(d.g.state.profile.coin, d.before.coin);
        EXPECT_EQ(d.g.rt.screen(), "game");
    }
    // A node that reads afterwards still goes through.
    d.cloud.set_node(k_rival_node, node("5,5,5,5:4,4,4,4", 1));
    ASSERT_TRUE(d.g.step_until([&] { return d.g.session().opponent.rows == 2; }, 10));
}

}  // namespace
}  // namespace tavrik::game
