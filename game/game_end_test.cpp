// The end of a game played through the screen with the stores, a fake cloud and the real
// hooks: won, lost and quit Classic games for every code length settle what the
// configuration's tables say (once), the analytics event follows a win or a loss and never a
// quit, the stored list keeps only unfinished games, and the faults found in play stay mended
// (the clock after a forfeit, time1 on leaving, pegs released over buttons, the grey button).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/game_types.h"
#include "game/frames.h"
#include "game/game_end.h"
#include "game/game_test_util.h"
#include "net/fake_cloud_client.h"
#include "online/wallet.h"
#include "platform/files/debug_log.h"
#include "rewards/counters.h"
#include "storage/storage.h"
#include "ui/dialogs.h"
#include "ui/white_dialog.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// The process id and the test's name go into the path, so neither runs in parallel nor tests in
// one run share a folder.
std::string fresh_folder(const std::string& name) {
    const std::string dir =
        ::testing::TempDir() + "/tavrik_game_end_" + std::to_string(::getpid()) + "_" + name;
    // A folder left by an earlier process with the same id is removed first, so a test starts with
    // no stored games or profile. Only the path is returned; the folder is not made here.
    std::filesystem::remove_all(dir);
    return dir;
}

// A closed row is stored as the app stores it.
GameHooks app_hooks(std::function<void(engine::Runtime&)> open_game_info = {}) {
    // The base hooks are filled in before end_of_game_hooks takes them, which adds the end-of-game
    // hooks around them. With the default argument open_game_info stays an empty function.
    GameHooks hooks;
    hooks.open_game_info = std::move(open_game_info);
    hooks.store_player_side = [](engine::Runtime& rt, const core::Session& s) {
        GameState& gs = rt.state<GameState>();
        // The row is found by the session's gameId, and the side's state goes in as its number
        // through core::state_code, the form the stored rows are later compared in.
        gs.storage->games.update_progress(gs.games, s.gameId, 1, s.own.code, s.own.progress,
                                          s.own.time, core::state_code(s.own.state));
    };
    return end_of_game_hooks(hooks);
}

// One game screen joined to real stores in a fresh folder and to a fake cloud. Tests play through
// `g`, then compare the profile with `before`, the list with the file, and the cloud's nodes and
// events with what they expect.
struct EndRun {
    explicit EndRun(const std::string& name, std::function<void(engine::Runtime&)> info = {})
        : storage(files::DataFolder::open(fresh_folder(name)).value(), log),
          g(1080, 2160, app_hooks(std::move(info))),
          cloud(g.rt) {
        GameState& gs = g.state;
        // GameState gets bare pointers to this struct's own members, so the game state must not be
        // used once the EndRun is gone, and a copy would still point at the first one's stores.
        gs.storage = &storage;
        gs.cloud = &cloud;
        gs.settings.uid = "player";
        gs.games.gameSaveFile = "game_player.bin";
        gs.profile.userFile = "user_player.bin";
        (void)storage.profiles.load_user_profile(gs.profile, 0, gs.config, g.clock);
        (void)online::open_wallet(gs);  // as every start does once the stores are loaded
        // Taken only after the profile is loaded and the wallet opened, so changes made by either
        // do not count as an effect of the game under test.
        before = gs.profile;
    }
    // The session's game into the stored list, as the new-game flow or the game list has it.
    void store() {
        (void)storage.games.save_game(g.state.games, storage::saved_game_of(g.session()),
                                      storage::opponent_of(g.session()));
    }
    // Counts what the save file holds. A new list with just the file's name is loaded, so the
    // answer does not depend on the list in memory, which could differ from what was written.
    int stored_games() {
        storage::GameList list;
        list.gameSaveFile = g.state.games.gameSaveFile;
        storage.games.load_save_game(list);
        return list.totalGames;
    }
    // Reloads the list from the file and returns the row with this id, or null when there is none.
    // The pointer leads into m_list, so the next call of stored() invalidates it.
    const core::GameRecord* stored(const std::string& id) {
        m_list = storage::GameList{};
        m_list.gameSaveFile = g.state.games.gameSaveFile;
        storage.games.load_save_game(m_list);
        for (const auto& r : m_list.data)
            if (r.id == id) return &r;
        return nullptr;
    }
    // Picks the gameResult events out of the cloud's log, so that other events logged along the
    // way do not disturb the count of finished games.
    std::vector<net::FakeCloudClient::LoggedEvent> results() const {
        std::vector<net::FakeCloudClient::LoggedEvent> out;
        for (const auto& e : cloud.events())
            if (e.name == "gameResult") out.push_back(e);
        return out;
    }
    GameCompleteDialog* dialog() { return g.rt.find_first<GameCompleteDialog>(); }
    // Taps an element found by name. A failed ASSERT returns from this helper only, so the calling
    // test goes on after it with the failure recorded.
    void press(const char* name) {
        engine::Element* e = g.rt.find(name);
        ASSERT_NE(e, nullptr) << name;
        g.tap(*e);
    }
    // Quits as a player does: forfeit button, question, confirmation. It waits for the question to
    // be fully shown before pressing OK, and for every dialog to be gone before the test goes on.
    void confirm_quit() {
        press(names::forfeit);
        auto* ask = g.rt.find_first<ui::WhiteDialog>();
        ASSERT_NE(ask, nullptr);
        ASSERT_TRUE(g.step_until([&] { return ask->phase() == ui::WhiteDialog::Phase::shown; }));
        press("white_ok_button");
        ASSERT_TRUE(g.step_until([&] { return !ui::any_dialog_open(g.rt); }));
    }

    // Members are built in this order whatever the initializer list says: the log before the
    // storage that takes it, and the screen before the cloud that takes its runtime. Moving one of
    // them would hand over an object not yet built.
    files::NullLog log;
    storage::Storage storage;
    Screen g;
    net::FakeCloudClient cloud;
    storage::Profile before;
    storage::GameList m_list;
};

// The code of the colours 0 to n-1 in the stored text form: code_of(4) gives "0,1,2,3".
std::string code_of(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(i);
    return out;
}
// A negative colour asks for the pegs 0 to n-1, which is the guess that breaks code_of(n); any
// other value fills the row with that one colour. Places from n on keep their initial value.
core::Pegs pegs_of(int n, int colour_or_minus_one) {
    core::Pegs p{};
    for (int i = 0; i < n; ++i)
        p[static_cast<std::size_t>(i)] = colour_or_minus_one < 0 ? i : colour_or_minus_one;
    return p;
}
// A guess of the one colour the code 0..n-1 leaves out.
core::Pegs wrong_of(int n) {
    // Colours count from 0, so the highest is the total less one. For length 4 that is 5, which is
    // why the stored progress below reads "5,5,5,5".
    return pegs_of(n, core::get_total_color(n) - 1);
}
// The same wrong guess as stored progress, with commas between pegs and colons between rows:
// wrong_rows(4, 2) gives "5,5,5,5:5,5,5,5". No rows give an empty text.
std::string wrong_rows(int n, int rows) {
    std::string row;
    for (int i = 0; i < n; ++i)
        row += (i ? "," : "") + std::to_string(core::get_total_color(n) - 1);
    std::string out;
    for (int r = 0; r < rows; ++r) out += (r ? ":" : "") + row;
    return out;
}

// Checks that exactly one gameResult was logged and that its three parameters come in the order
// category, guess, time. Call it when the game has been settled and before a second one could be.
void expect_game_result(const EndRun& run, int n, std::int64_t guess, std::int64_t time) {
    const auto events = run.results();
    ASSERT_EQ(events.size(), 1u) << "one gameResult per finished game";
    const auto& params = events[0].params;
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].name, "category");
    EXPECT_EQ(std::get<std::string>(params[0].value), "0_" + std::to_string(n));
    EXPECT_EQ(params[1].name, "guess");
    // The type is asserted before std::get reads it, because std::get on another alternative
    // throws, which would end the test without this message.
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(params[1].value)) << "guess is a whole number";
    EXPECT_EQ(std::get<std::int64_t>(params[1].value), guess);
    EXPECT_EQ(params[2].name, "time");
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(params[2].value)) << "time is a whole number";
    EXPECT_EQ(std::get<std::int64_t>(params[2].value), time);
}

// The expected settlement, from the built-in configuration's prize table.
struct Expected {
    // Here coin is the final balance and prize the amount added; the other four are compared
    // directly with the profile's counters, not with a difference from `before`.
    std::int64_t coin, prize, winCounter, wins, completed, guesses;
};

TEST(GameEnd, AWonClassicGameSettlesItsPrizeOnceForEveryLength) {
    const storage::Config config = storage::parse_config(storage::k_builtin_config_text).value();
    // Each length gets its own EndRun and folder, so the counters of one game cannot leak into the
    // next.
    for (int n = 4; n <= 8; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        EndRun run("won" + std::to_string(n));
        run.g.open_classic_with_code(n, code_of(n));
        run.store();
        // The prize and statistics tables are indexed by length less 4: length 4 reads entry 0 and
        // length 8 entry 4.
        const std::size_t cat = static_cast<std::size_t>(n - 4);
        const std::int64_t prize = config.prize[cat];
        // The win counter is expected to equal the code's length, so 4 for the shortest code and 8
        // for the longest, while wins, completed games and guesses are 1 each.
        const Expected want{run.before.coin + prize, prize, n, 1, 1, 1};

        ASSERT_TRUE(run.g.play_guess(pegs_of(n, -1)));
        const core::Session& s = run.g.session();
        EXPECT_EQ(s.own.state, core::SideState::broken);
        EXPECT_EQ(run.g.rt.find_first<GameCompleteDialog>(), nullptr);
        // Stepping 119 frames and then one more pins the delay from both sides; a single step of
        // 120 would also pass if the dialog came too early.
        run.g.step(119);
        EXPECT_EQ(run.dialog(), nullptr) << "the dialog waits 120 frames after the last row";
        run.g.step(1);
        GameCompleteDialog* d = run.dialog();
        ASSERT_NE(d, nullptr);
        // The title is drawn at random, so the test asks only that it is one of the won titles.
        EXPECT_NE(std::find(std::begin(k_won_titles), std::end(k_won_titles), d->title()),
                  std::end(k_won_titles));
        EXPECT_EQ(d->message(), "You broke the code in 1 guess");
        // The board takes no input while the dialog is up; the same field is back at 1 once the
        // dialog has closed.
        EXPECT_EQ(s.game_clickable, 0);

        const storage::Profile& p = run.g.state.profile;
        EXPECT_EQ(p.coin, want.coin);
        EXPECT_EQ(p.totalPrize, run.before.totalPrize + want.prize);
        EXPECT_EQ(p.weeklyPrize, run.before.weeklyPrize + want.prize);
        EXPECT_EQ(p.winCounter, want.winCounter);
        EXPECT_EQ(p.totalWinArray[cat], want.wins);
        EXPECT_EQ(p.totalCompletedArray[cat], want.completed);
        EXPECT_EQ(p.totalGuessArray[cat], want.guesses);
        EXPECT_EQ(p.trophy, run.before.trophy) << "a Classic game moves no trophies";
        expect_game_result(run, n, 1, s.own.time);
        EXPECT_EQ(run.stored_games(), 0) << "a settled Classic game leaves the list";
        EXPECT_NE(run.cloud.node("users/player/profile"), "null") << "the cloud copy is written";

        // The prize counts up once the dialog has grown, with the coin sound.
        ASSERT_TRUE(run.g.step_until([&] { return run.g.rt.count("winning_coin") == 1; }, 60));
        auto* counter = run.g.rt.find_first<rewards::PrizeCounter>();
        // The counter exists by now, since the wait above asserted it. 51 more frames must bring
        // it to the full prize.
        run.g.step(51);
        EXPECT_EQ(counter->currentCoin, prize);

        // Closing: the counter, the close and forfeit buttons go; the board stays.
        run.press("close_button");
        ASSERT_TRUE(run.g.step_until([&] { return run.dialog() == nullptr; }, 60));
        EXPECT_EQ(run.g.rt.count("winning_coin"), 0);
        EXPECT_EQ(run.g.rt.count(names::forfeit), 0);
        EXPECT_EQ(run.g.rt.count("close_button"), 0);
        EXPECT_EQ(s.game_clickable, 1);
        EXPECT_EQ(run.g.rt.screen(), "game");

        // Leaving afterwards settles nothing again.
        run.press(names::back);
        // Leaving runs its own settlement for a finished game, so the unchanged balance and the
        // single event show that it notices the one already made.
        EXPECT_EQ(run.g.rt.screen(), "menu");
        EXPECT_EQ(run.g.state.profile.coin, want.coin);
        EXPECT_EQ(run.results().size(), 1u);
    }
}

TEST(GameEnd, ALostClassicGameCountsOnlyItsGuessesForEveryLength) {
    for (int n = 4; n <= 8; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        EndRun run("lost" + std::to_string(n));
        const int maxGuess = core::get_max_guess(n);
        // The game is opened one row short of the limit, so a single wrong guess ends it: with a
        // limit of 12, 11 rows are stored and the twelfth is played.
        run.g.open_stored(n, code_of(n), wrong_rows(n, maxGuess - 1), core::k_state_playing, 300);
        run.store();
        // The stored rows are replayed on the board first; the last guess is played only when no
        // replayed row is left.
        ASSERT_TRUE(run.g.step_until([&] { return run.g.rt.count(names::replay_row) == 0; }));
        // The game info dialog of a stored game is not hooked here; play the last row.
        ASSERT_TRUE(run.g.play_guess(wrong_of(n)));
        const core::Session& s = run.g.session();
        ASSERT_EQ(s.own.state, core::SideState::out_of_attempts);
        // The limit of 130 frames leaves a little room over the 120 that the dialog waits.
        ASSERT_TRUE(run.g.step_until([&] { return run.dialog() != nullptr; }, 130));
        EXPECT_EQ(run.dialog()->title(), "Game Over");
        EXPECT_EQ(run.dialog()->message(),
                  "You failed to break the code in " + std::to_string(maxGuess) + " guesses");
        const std::size_t cat = static_cast<std::size_t>(n - 4);
        const storage::Profile& p = run.g.state.profile;
        EXPECT_EQ(p.coin, run.before.coin);
        EXPECT_EQ(p.totalPrize, run.before.totalPrize);
        EXPECT_EQ(p.winCounter, run.before.winCounter);
        EXPECT_EQ(p.totalWinArray[cat], 0);
        EXPECT_EQ(p.totalCompletedArray[cat], 1);
        // The rows played before the game was stored count too, so the total is the whole limit
        // and not the one guess made here.
        EXPECT_EQ(p.totalGuessArray[cat], maxGuess);
        expect_game_result(run, n, maxGuess, s.own.time);
        ASSERT_TRUE(run.g.step_until([&] { return run.g.rt.count("close_button") == 1; }, 60));
        EXPECT_EQ(run.g.rt.count("winning_coin"), 0) << "no prize counter for a loss";
        EXPECT_EQ(run.stored_games(), 0);
    }
}

TEST(GameEnd, AQuitClassicGameChangesNothingLeavesTheListAndStopsTheClock) {
    // The shortest and the longest code stand for the lengths between them.
    for (int n : {4, 8}) {
        SCOPED_TRACE("length " + std::to_string(n));
        EndRun run("quit" + std::to_string(n));
        run.g.open_classic_with_code(n, code_of(n));
        run.store();
        ASSERT_TRUE(run.g.play_guess(wrong_of(n)));
        // Makes sure the game is in the list before the quit; without this the later count of 0
        // would prove nothing.
        ASSERT_EQ(run.stored_games(), 1);
        run.confirm_quit();
        const core::Session& s = run.g.session();
        EXPECT_EQ(s.own.state, core::SideState::quit);
        EXPECT_EQ(s.showPuzzle, 1);
        EXPECT_EQ(run.stored_games(), 0) << "a quit Classic game leaves the list at once";
        EXPECT_EQ(run.g.state.profile, run.before) << "no coins, prizes or statistics";
        EXPECT_TRUE(run.results().empty()) << "no gameResult after a quit";
        // The clock never counts again.
        const std::int64_t time1 = s.own.time;
        // 300 frames are five seconds at 60 frames a second, enough for a running clock to count,
        // and well past the 120 frames after which a result dialog would open.
        run.g.step(300);
        EXPECT_EQ(s.own.time, time1);
        EXPECT_FALSE(run.g.rt.find_first<GameClock>()->running());
        EXPECT_EQ(run.dialog(), nullptr);
        run.press(names::back);
        EXPECT_EQ(run.stored_games(), 0);
        EXPECT_EQ(run.g.state.profile, run.before);
    }
}

TEST(GameEnd, ARestartedClockAfterAForfeitDoesNotCount) {
    // What a game info dialog closing would do: restart the clock of a quit game.
    EndRun run("quit_restart");
    run.g.open_classic_with_code(4, code_of(4));
    ASSERT_TRUE(run.g.step_until([&] { return run.g.tray_ready(); }));
    run.confirm_quit();
    const std::int64_t time1 = run.g.session().own.time;
    // The clock is started again on purpose: the quit state itself must keep it from counting, not
    // just the stop made at the forfeit.
    run.g.rt.find_first<GameClock>()->restart_game_clock(60);
    run.g.step(200);
    EXPECT_EQ(run.g.session().own.time, time1);
}

TEST(GameEnd, LeavingStoresAnUnfinishedGameWithItsSecondsSinceTheLastRow) {
    EndRun run("leave");
    run.g.open_classic_with_code(4, code_of(4));
    run.store();
    ASSERT_TRUE(run.g.play_guess(wrong_of(4)));
    const std::int64_t at_row = run.g.session().own.time;
    // 425 frames are just over seven seconds. The check below asks for only six, because the row
    // may have been closed partway through a second.
    run.g.step(60 * 7 + 5);
    const std::int64_t at_leave = run.g.session().own.time;
    ASSERT_GE(at_leave, at_row + 6);
    run.press(names::back);
    EXPECT_EQ(run.g.rt.screen(), "menu");
    const core::GameRecord* r = run.stored(run.g.session().gameId);
    ASSERT_NE(r, nullptr);
    // The stored time must be the one at leaving. The value saved when the row closed is at least
    // six seconds lower, so a leave that stored nothing would fail here.
    EXPECT_EQ(r->time1.to_text(), std::to_string(at_leave));
    EXPECT_EQ(r->gameOn.to_text(), "1");
    EXPECT_EQ(r->status1.to_text(), "1");
    EXPECT_EQ(r->progress1.to_text(), "5,5,5,5");
}

TEST(GameEnd, LeavingAWonGameBeforeItsDialogStillPaysItOnce) {
    EndRun run("leave_early");
    run.g.open_classic_with_code(4, code_of(4));
    run.store();
    ASSERT_TRUE(run.g.play_guess(pegs_of(4, -1)));
    // Ten frames are far fewer than the 120 the dialog waits, so the game is won but not yet
    // settled, and leaving has to settle it.
    run.g.step(10);
    run.press(names::back);
    EXPECT_EQ(run.g.rt.screen(), "menu");
    EXPECT_EQ(run.g.state.profile.coin, run.before.coin + 150);
    EXPECT_EQ(run.results().size(), 1u);
    EXPECT_EQ(run.stored_games(), 0);
}

// A stored game opened already won (settled on an earlier screen) pays nothing again.
TEST(GameEnd, AGameOpenedFinishedIsNotSettledAgain) {
    EndRun run("opened_finished");
    run.g.open_stored(4, code_of(4), "0,1,2,3", core::k_state_broken);
    run.store();
    // Paying 0 coins under the game's end key marks the game as settled without moving the
    // balance, as if an earlier screen had done it.
    ASSERT_TRUE(online::pay_once(run.g.state, storage::end_key(run.g.session().gameId), 0));
    // Taken again so that whatever pay_once changed in the profile is not mistaken for a second
    // settlement.
    run.before = run.g.state.profile;
    run.g.step(200);
    run.press(names::back);
    EXPECT_EQ(run.g.state.profile, run.before);
    EXPECT_TRUE(run.results().empty());
    EXPECT_EQ(run.stored_games(), 0) << "a finished Classic game is deleted on leaving";
}

// A run cut short between a Classic game's last row reaching the list and the end being
// settled leaves the finished game stored; the next load settles it once.
TEST(GameEnd, AFinishedClassicGameLeftInTheListIsSettledOnceAtTheNextLoad) {
    // The four numbers are the increases expected from one load, and `stays` says whether the row
    // is still stored afterwards. In the first case two rows, one wrong and one right, give 2
    // guesses, one win and the 150 coins of length 4.
    struct Case {
        const char* name;
        int type, state;
        std::string progress;
        bool settled_before;  // the end's save happened, the row's deletion did not
        std::int64_t coin, wins, completed, guesses;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"won, not settled", 0, core::k_state_broken, "5,5,5,5:0,1,2,3", false, 150, 1, 1, 2,
         false},
        {"won, settled", 0, core::k_state_broken, "0,1,2,3", true, 0, 0, 0, 0, false},
        {"out of attempts", 0, core::k_state_out_of_attempts, wrong_rows(4, 12), false, 0, 0, 1, 12,
         false},
        {"in play", 0, core::k_state_playing, "5,5,5,5", false, 0, 0, 0, 0, true},
        {"a two-player game", 1, core::k_state_broken, "0,1,2,3", false, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder takes the case's index, found as its distance from the start of the vector,
        // because the case names hold spaces and commas.
        EndRun run(std::string("stored_end_") + std::to_string(&c - cases.data()));
        GameState& gs = run.g.state;
        core::Session s;
        // No screen is opened for this game: the session serves only to make the stored row, so
        // the settlement has to work from that row alone.
        core::start_classic_session(s, "player", 4, run.g.clock, gs.random);
        s.gameType = c.type;
        s.own.code = code_of(4);
        s.own.progress = c.progress;
        s.own.state = core::side_state(c.state);
        ASSERT_TRUE(run.storage.games
                        .save_game(gs.games, storage::saved_game_of(s), storage::opponent_of(s))
                        .ok());
        if (c.settled_before) {
            ASSERT_TRUE(online::pay_once(gs, storage::end_key(s.gameId), 0));
        }
        run.before = gs.profile;

        // The wallet's answer is what this one call paid out, so the first call returns the prize
        // and a repeat returns 0.
        EXPECT_EQ(online::open_wallet(gs).coins, c.coin);
        EXPECT_EQ(online::open_wallet(gs).coins, 0) << "a second load pays nothing";
        const storage::Profile& p = gs.profile;
        EXPECT_EQ(p.coin, run.before.coin + c.coin);
        EXPECT_EQ(p.totalWinArray[0], run.before.totalWinArray[0] + c.wins);
        EXPECT_EQ(p.totalCompletedArray[0], run.before.totalCompletedArray[0] + c.completed);
        EXPECT_EQ(p.totalGuessArray[0], run.before.totalGuessArray[0] + c.guesses);
        EXPECT_EQ(run.stored(s.gameId) != nullptr, c.stays);
        // The file holds what the session holds.
        storage::Profile reloaded;
        // A second profile is read from the same file, which shows that the payment was written
        // and not just made in memory.
        reloaded.userFile = p.userFile;
        (void)run.storage.profiles.load_user_profile(reloaded, 0, gs.config, run.g.clock);
        EXPECT_EQ(reloaded.coin, p.coin);
    }
}

// The end's save is keyed by the game in the ledger: a run cut short before the won game left
// the list finds it settled, and pays nothing more.
TEST(GameEnd, AWonGameStillStoredAfterItsSettlementIsNotPaidAgain) {
    EndRun run("settled_then_cut");
    run.g.open_classic_with_code(4, code_of(4));
    run.store();
    ASSERT_TRUE(run.g.play_guess(pegs_of(4, -1)));
    ASSERT_TRUE(run.g.step_until([&] { return run.dialog() != nullptr; }));
    ASSERT_EQ(run.g.state.profile.coin, run.before.coin + 150);
    // The row must be gone before it is put back below; otherwise the test would not show that the
    // second removal happened.
    ASSERT_EQ(run.stored_games(), 0);
    // What the list held between the profile's save and the row's deletion.
    const core::Session& s = run.g.session();
    ASSERT_TRUE(
        run.storage.games
            .save_game(run.g.state.games, storage::saved_game_of(s), storage::opponent_of(s))
            .ok());
    EXPECT_EQ(online::open_wallet(run.g.state).coins, 0);
    EXPECT_EQ(run.g.state.profile.coin, run.before.coin + 150);
    EXPECT_EQ(run.stored_games(), 0);
}

TEST(GameEnd, TwoPlayerEndsWriteTheirSideAndTheDecidedWinner) {
    EndRun run("two_player");
    run.g.open_classic_with_code(4, code_of(4));
    core::Session& s = run.g.session();
    // The session starts as a Classic game and is turned into a two-player one here. The game id
    // begins with this player's uid, which makes the player the host.
    s.gameType = core::k_type_common;
    s.gameId = "player1700000000";
    s.p1 = "player";
    s.p2 = "rival";
    s.opponent.code = s.own.code;
    // The expiry lies 3,600,000 ms, one hour, ahead of the test clock, so the game cannot run out
    // while it is played.
    s.gameExpiry = run.g.clock.now_ms() + 3'600'000;
    // The screen is opened again so that it is built from the changed session and not from the
    // Classic one.
    run.g.rt.goto_screen("game");
    run.store();
    ASSERT_TRUE(run.g.play_guess(wrong_of(4)));
    const std::string side = run.cloud.node("games/1_4/player1700000000/p1");
    EXPECT_NE(side.find("\"progress\":\"5,5,5,5\""), std::string::npos) << side;
    EXPECT_NE(side.find("\"status\":1"), std::string::npos) << side;

    // The opponent has broken the code in 1; this player quits: the opponent won.
    s.opponent.progress = "0,1,2,3";
    s.opponent.state = core::SideState::broken;
    s.opponent.rows = 1;
    // Called directly, without the question, since only its effects on the cloud and the stored
    // row matter here.
    controller_of(run.g.rt).quit_and_forfeit();
    const std::string quit = run.cloud.node("games/1_4/player1700000000/p1");
    EXPECT_NE(quit.find("\"status\":7"), std::string::npos) << quit;
    const core::GameRecord* r = run.stored(s.gameId);
    ASSERT_NE(r, nullptr) << "a quit two-player game stays in the list";
    EXPECT_EQ(r->status1.to_text(), "7");
    EXPECT_EQ(r->gameOn.to_text(), "1");
    // Although the opponent has already won, quitting alone leaves the profile untouched; the
    // winner is written only on leaving.
    EXPECT_EQ(run.g.state.profile, run.before);

    run.press(names::back);
    // The winner is written from the host's side, so the client's win reads 2 both here, where the
    // player is the losing host, and in the next test, where the player is the winning client.
    EXPECT_EQ(run.cloud.node("games/1_4/player1700000000/winner"), "\"2_player\"")
        << "the host's view: the client won";
    EXPECT_EQ(run.stored_games(), 0) << "a decided game leaves the list";
}

TEST(GameEnd, ClosingTheDialogOfADecidedTwoPlayerGameWritesTheWinnerAndOpensTheInfo) {
    int infos = 0;
    EndRun run("two_player_dialog", [&](engine::Runtime&) { ++infos; });
    run.g.open_classic_with_code(4, code_of(4));
    core::Session& s = run.g.session();
    s.gameType = core::k_type_common;
    s.gameId = "host1700000000";  // this player is the client
    s.p1 = "player";
    s.p2 = "host";
    s.opponent.code = s.own.code;
    s.opponent.progress = wrong_rows(4, 12);  // the opponent ran out of attempts
    s.opponent.state = core::SideState::out_of_attempts;
    s.gameExpiry = run.g.clock.now_ms() + 3'600'000;
    run.g.rt.goto_screen("game");
    run.store();
    ASSERT_TRUE(run.g.play_guess(pegs_of(4, -1)));
    ASSERT_TRUE(run.g.step_until([&] { return run.dialog() != nullptr; }, 130));
    // The opponent had finished, so this row decided the game: settled at once, before any
    // dialog could be closed or cut short.
    const storage::Profile& p = run.g.state.profile;
    EXPECT_EQ(p.coin, run.before.coin + storage::get_game_reward(run.g.state.config, 1, 0));
    // Entry 5 follows the entries 0 to 4 that the Classic lengths use, so this game does not mix
    // with their statistics.
    EXPECT_EQ(p.totalCompletedArray[5], 1);
    EXPECT_EQ(p.totalGuessArray[5], 1);
    EXPECT_EQ(p.totalWinArray[5], 1);
    ASSERT_EQ(run.results().size(), 1u);
    // A prize counter would appear only once the dialog has grown, so the count of 0 below means
    // something only after this wait.
    ASSERT_TRUE(run.g.step_until(
        [&] { return run.dialog()->phase() == ui::PopupDialog::Phase::open; }, 60));
    EXPECT_EQ(run.g.rt.count("winning_coin"), 0);
    EXPECT_EQ(run.stored_games(), 1) << "kept until the dialog closes";
    run.press("close_button");
    ASSERT_TRUE(run.g.step_until([&] { return run.dialog() == nullptr; }, 60));
    EXPECT_EQ(run.cloud.node("games/1_4/host1700000000/winner"), "\"2_player\"")
        << "the client won: 2 in the host's view";
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(run.stored_games(), 0);
}

// Faults found in play.
TEST(GameScreenFaults, APegReleasedOverATopButtonWorksNoButton) {
    for (const char* button : {names::back, names::forfeit, names::info}) {
        SCOPED_TRACE(button);
        // Declared before the screen, so the hook's reference to it stays valid for as long as the
        // screen lives.
        int infos = 0;
        GameHooks hooks = app_hooks();
        hooks.open_game_info = [&](engine::Runtime&) { ++infos; };
        Screen g(1080, 2160, hooks);
        g.open_classic_with_code(4, code_of(4));
        ASSERT_TRUE(g.step_until([&] { return g.tray_ready(); }));
        // The button has to reach nearly its full size before the drag, so that the peg is let go
        // over a button that could be pressed.
        ASSERT_TRUE(g.step_until([&] { return g.rt.find(button)->scale >= 0.99f; }));
        const Peg* peg = g.tray_peg(2);
        const engine::Element* target = g.rt.find(button);
        g.drag(peg->x, peg->y, target->x, target->y, 30);
        g.step(5);
        ASSERT_EQ(g.rt.screen(), "game");
        EXPECT_EQ(g.rt.count("white_dialog"), 0);
        EXPECT_EQ(infos, 0);
        EXPECT_EQ(g.session().pressed, 0) << "the peg was let go";
        // A plain tap still works the button.
        g.tap(*g.rt.find(button));
        g.step(2);
        // Each button does something different, namely leaving, asking or opening the info, so any
        // one of the three effects counts.
        const bool acted = g.rt.screen() == "menu" || g.rt.count("white_dialog") == 1 || infos == 1;
        EXPECT_TRUE(acted);
    }
}

TEST(GameScreenFaults, TheGreyGuessButtonNeitherClicksNorGrows) {
    Screen g(1080, 2160, app_hooks());
    g.open_classic_with_code(4, code_of(4));
    ASSERT_TRUE(g.step_until([&] { return g.tray_ready(); }));
    auto* button = g.rt.find(names::guess);
    const float base = button->scale;
    // Sounds played up to now are counted first, so only a click from the press itself would
    // change the number.
    const std::size_t sounds = g.audio.played.size();
    // Pressed with no pegs placed, and held for two frames before the release, because growing and
    // clicking would belong to the press.
    g.rt.press(button->x, button->y);
    g.step(2);
    EXPECT_EQ(button->scale, base);
    EXPECT_EQ(g.audio.played.size(), sounds) << "no click";
    g.rt.release(button->x, button->y);
    g.step(1);
    EXPECT_EQ(g.session().own.progress, "");
}

TEST(GameScreenFaults, TheLeftLabelReadsOnItsPlate) {
    // A tall 1:2 screen and a wider 3:4 one, since the layout may place the label and its plate
    // differently.
    for (auto [w, h] : {std::pair{1080, 2160}, std::pair{1536, 2048}}) {
        Screen g(w, h, app_hooks());
        g.open_classic_with_code(4, code_of(4));
        g.step(30);
        engine::DrawList dl;
        g.rt.find(names::attempts)->on_draw(dl);
        const engine::TextCmd* label = nullptr;
        std::vector<engine::RectCmd> rects;
        for (const auto& cmd : dl.commands()) {
            // Both the text and the colour must match, so a copy of the word drawn in another
            // colour is not taken for the label.
            if (const auto* t = std::get_if<engine::TextCmd>(&cmd))
                if (t->text == "Left" && t->color == k_emboss_main_colour) label = t;
            if (const auto* r = std::get_if<engine::RectCmd>(&cmd)) rects.push_back(*r);
        }
        ASSERT_NE(label, nullptr);
        // The last rectangle drawn under the word's start is what it is read against.
        const engine::RectCmd* under = nullptr;
        // Commands keep their drawing order, so the last match is the topmost rectangle. `under`
        // points into `rects`, which is complete by now and no longer grows.
        for (const auto& r : rects)
            if (label->x >= r.x && label->x <= r.x + r.w && label->y >= r.y &&
                label->y <= r.y + r.h)
                under = &r;
        ASSERT_NE(under, nullptr) << "the word lies on no plate";
        // The plate must be one flat colour, or the contrast with its top colour would say nothing
        // about the rest of it.
        EXPECT_EQ(under->top, under->bottom);
        EXPECT_GE(contrast_ratio(label->color, under->top), 4.5);
        // The word's width is estimated as four letters of 0.62 of the text size each: at size 40
        // that is 99.2 to the right of its start.
        EXPECT_LE(label->x + 4 * 0.62f * label->size, under->x + under->w)
            << "the word reaches past its plate";
    }
}

}  // namespace
}  // namespace tavrik::game
