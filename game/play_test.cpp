// Whole Classic games played only through touches: a solver that reads nothing but the key
// pegs wins, a player who never finds the code uses every attempt, for the shortest and the
// longest codes; one game goes through the headless script runner and its state line; and the
// stored guesses of a game replay onto a fresh screen that equals the one that was played.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/solver.h"
#include "engine/script.h"
#include "game/controller.h"
#include "game/game_test_util.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// Collects what went wrong with the current row, checked after every frame.
struct RowWatch {
    explicit RowWatch(Screen& g) {
        g.after_frame = [this, &g] {
            const std::string p = g.row_problems();
            if (!p.empty() && problems.size() < 5)
                problems.push_back("frame " + std::to_string(g.rt.frame()) + ": " + p);
        };
    }
    std::vector<std::string> problems;
};

// Plays the solver's guesses until the game ends; returns the history of feedback.
std::vector<core::Feedback> solve_by_touch(Screen& g, std::uint64_t seed) {
    core::Session& s = g.session();
    core::SolverConfig config;
    config.length = s.colorNum;
    config.colours = s.totalColor;
    core::Random random(seed);
    std::vector<core::Feedback> history;
    while (s.own.state == core::SideState::playing && s.own.rows < s.maxGuess) {
        auto next = core::solve_next(config, history, random);
        EXPECT_TRUE(next.ok()) << next.error().message;
        if (!next.ok()) break;
        const int row = s.own.rows;
        EXPECT_TRUE(g.play_guess(next.value())) << "row " << row << " did not go through";
        if (s.own.rows != row + 1) break;
        const auto r = static_cast<std::size_t>(row);
        history.push_back(
            core::Feedback{next.value(), core::Score{s.own.black[r], s.own.white[r]}});
    }
    return history;
}

class PlayByTouch : public ::testing::TestWithParam<int> {};

TEST_P(PlayByTouch, SolverReadingOnlyTheKeyPegsWins) {
    const int length = GetParam();
    int completes = 0;
    GameHooks hooks;
    hooks.open_game_complete = [&](engine::Runtime&) { ++completes; };
    Screen g(1080, 2160, hooks);
    RowWatch watch(g);
    g.open_classic(length, 1000 + static_cast<std::uint64_t>(length));
    const auto history = solve_by_touch(g, 77);
    const core::Session& s = g.session();
    ASSERT_EQ(s.own.state, core::SideState::broken)
        << "code " << s.own.code << " not broken in " << s.maxGuess;
    EXPECT_EQ(history.back().score.black, length);
    EXPECT_EQ(s.own.rows, static_cast<int>(history.size()));
    EXPECT_EQ(core::count_guesses(s.own.progress), s.own.rows);
    EXPECT_EQ(s.showPuzzle, 1);
    // The cover slides away and the end-of-game dialog is asked for 120 frames after the close.
    g.step(119);
    EXPECT_EQ(completes, 0);
    g.step(2);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(g.rt.count(names::cover), 0);
    EXPECT_EQ(g.rt.count(names::hole), s.totalColor);  // only the tray's
    EXPECT_TRUE(watch.problems.empty()) << watch.problems.front();
}

TEST_P(PlayByTouch, ALossUsesEveryAttempt) {
    const int length = GetParam();
    Screen g(1080, 2160);
    RowWatch watch(g);
    g.open_classic_with_code(length, length == 4 ? "0,1,2,3" : "0,1,2,3,4,5,6,7");
    core::Session& s = g.session();
    int stored = 0;
    for (int row = 0; row < s.maxGuess; ++row) {
        const core::Pegs same = core::filled_pegs(row % s.totalColor);  // never the code
        ASSERT_TRUE(g.play_guess(same)) << "row " << row;
        ++stored;
        EXPECT_EQ(s.own.state, row + 1 < s.maxGuess ? core::SideState::playing
                                                    : core::SideState::out_of_attempts);
    }
    EXPECT_EQ(s.own.rows, s.maxGuess);
    EXPECT_EQ(core::count_guesses(s.own.progress), s.maxGuess);
    EXPECT_EQ(s.maxGuess, length == 8 ? 20 : 12);
    // No row is left to fill, and touches change nothing any more.
    g.step(40);
    EXPECT_EQ(g.rt.count(names::row), 0);
    const std::string before = s.own.progress;
    for (int c = 0; c < s.totalColor; ++c)
        if (Peg* p = g.tray_peg(c)) g.tap(*p);
    g.press_guess();
    g.step(60);
    EXPECT_EQ(s.own.progress, before);
    EXPECT_TRUE(watch.problems.empty()) << watch.problems.front();
    (void)stored;
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlayByTouch, ::testing::Values(4, 8),
                         [](const auto& info) { return "length" + std::to_string(info.param); });

// The headless runner drives the game with `tap` and `press` lines; the player reads where the
// tray is and what each guess scored from the `state` line only.
class ScriptedHost final : public engine::ScriptHost {
public:
    explicit ScriptedHost(Screen& g) : m_g(g) {}
    void step() override { m_g.step(); }
    std::string shot(const std::string&) override { return {}; }
    std::string state_fields() override { return session_json_members(m_g.state.session); }

private:
    Screen& m_g;
};

TEST(PlayByScript, SolverWinsThroughTheStateLine) {
    Screen g(1080, 1920);
    RowWatch watch(g);
    g.open_classic(4, 4242);
    ScriptedHost host(g);
    std::ostringstream out, err;
    engine::ScriptRunner runner(g.rt, host, out, err);
    auto state = [&] {
        out.str("");
        runner.run_line("state");
        return nlohmann::json::parse(out.str());
    };
    runner.run_line("wait 120");
    // The tray holes are the big holes on the lowest line, left to right by colour.
    std::vector<std::pair<float, float>> tray;
    {
        const auto st = state();
        float lowest = 0;
        for (const auto& e : st["elements"])
            if (e["name"] == "big_hole") lowest = std::max(lowest, e["y"].get<float>());
        for (const auto& e : st["elements"])
            if (e["name"] == "big_hole" && e["y"].get<float>() == lowest)
                tray.emplace_back(e["x"].get<float>(), lowest);
        std::sort(tray.begin(), tray.end());
        ASSERT_EQ(tray.size(), 6u);
    }
    core::SolverConfig config;
    core::Random random(5);
    std::vector<core::Feedback> history;
    for (int row = 0; row < 12; ++row) {
        auto next = core::solve_next(config, history, random);
        ASSERT_TRUE(next.ok());
        for (int i = 0; i < 4; ++i) {
            const auto& [x, y] =
                tray[static_cast<std::size_t>(next.value()[static_cast<std::size_t>(i)])];
            runner.run_line("tap " + std::to_string(x) + " " + std::to_string(y));
            runner.run_line("wait 2");
        }
        runner.run_line("wait 40");
        ASSERT_EQ(state()["submitReady"], 1) << "row " << row;
        runner.run_line("press guess_button");
        runner.run_line("wait 130");
        const auto st = state();
        ASSERT_EQ(st["guessNum"], row + 1);
        const core::Score score{st["blackHint"][row].get<int>(), st["whiteHint"][row].get<int>()};
        history.push_back(core::Feedback{next.value(), score});
        if (score.black == 4) break;
    }
    const auto st = state();
    EXPECT_EQ(st["gameState"], core::k_state_broken);
    EXPECT_LE(st["guessNum"].get<int>(), 5);  // the solver's promise for 4 pegs of 6 colours
    EXPECT_TRUE(err.str().empty()) << err.str();
    EXPECT_TRUE(watch.problems.empty()) << watch.problems.front();
}

// Opens the stored form of `played`'s game on a fresh screen, the way the game list does.
void open_stored(Screen& fresh, const core::Session& played) {
    const core::GameTable table{Screen::record_of(played)};
    const core::LoadGameResult loaded =
        core::load_game(fresh.state.session, table, played.gameId, 0, fresh.clock);
    ASSERT_EQ(loaded.code, core::k_load_loaded);
    ASSERT_TRUE(loaded.problems.empty());
    fresh.rt.goto_screen("game");
}

// Both screens at rest, their clocks showing the same second, then compared whole.
void expect_same_screen(Screen& played, Screen& fresh) {
    ASSERT_TRUE(played.step_until([&] { return played.settled() && played.tray_ready(); }));
    ASSERT_TRUE(fresh.step_until([&] { return fresh.settled() && fresh.tray_ready(); }));
    played.step(60);  // every pop-in done
    fresh.step(60);
    // The clocks ran for different numbers of frames; the time shown is time1, so set both to
    // the played game's time for the comparison.
    fresh.session().own.time = played.session().own.time;
    EXPECT_EQ(fresh.session().own.rows, played.session().own.rows);
    EXPECT_EQ(fresh.session().own.state, played.session().own.state);
    EXPECT_EQ(fresh.session().own.guesses, played.session().own.guesses);
    EXPECT_EQ(fresh.session().own.black, played.session().own.black);
    EXPECT_EQ(fresh.session().own.white, played.session().own.white);
    EXPECT_EQ(fresh.element_set(), played.element_set());
    engine::DrawList a, b;
    played.rt.draw(a);
    fresh.rt.draw(b);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the replayed board draws differently from the played one";
}

struct ReplayCase {
    const char* name;
    int length;
    int rows;  // guesses to play before storing; 0 plays to a win
    const char* code;
};

class Replay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, StoredGuessesReplayOntoAFreshScreenIdentically) {
    const ReplayCase& c = GetParam();
    Screen played(1080, 2160);
    played.open_classic_with_code(c.length, c.code);
    if (c.rows == 0) {
        solve_by_touch(played, 3);
        ASSERT_EQ(played.session().own.state, core::SideState::broken);
    } else {
        for (int row = 0; row < c.rows; ++row)
            ASSERT_TRUE(
                played.play_guess(core::filled_pegs((row * 5 + 1) % played.session().totalColor)));
    }
    Screen fresh(1080, 2160);
    open_stored(fresh, played.session());
    expect_same_screen(played, fresh);
}

INSTANTIATE_TEST_SUITE_P(Games, Replay,
                         ::testing::Values(ReplayCase{"three_rows_of_4", 4, 3, "0,1,2,3"},
                                           ReplayCase{"scrolled_9_rows_of_6", 6, 9, "5,1,0,2,2,7"},
                                           ReplayCase{"won_8", 8, 0, "8,0,3,3,1,6,2,4"},
                                           ReplayCase{"lost_4", 4, 12, "0,1,2,3"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrik::game
