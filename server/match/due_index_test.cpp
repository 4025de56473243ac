// The sweeper's index of due games: when each game node is due, and through a cloud, that
// the index finds every game a sweep must act on (a side finished, a reminder, the expiry, the
// window after both winner texts, rematch requests, a restart) while a sweep with nothing due
// reads no game at all.
#include "server/match/due_index.h"

#include <gtest/gtest.h>

#include "server/match/sweeper.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/testing/tree_relay.h"

namespace tavrik::server::match::testing {
namespace {

// Checks when games come due, from the bare rule up to a running service. The first test feeds
// hand-built nodes to game_due_ms and compares the time it returns; the second uses DueIndex by
// itself. The DueSweepTest cases run a sweeper and a watch against the fixture's cloud: writes to
// the tree reach the watch, a sweep takes the touched games from it, and the test compares the
// reads made, the tree and the index with what the nodes ask for. The last test does the same with
// the service's own sweeper across a restart.
const core::Category k_xchange{core::k_type_xchange, 4};
constexpr std::int64_t k_window = 60000;
constexpr std::int64_t k_before = 3600000;

// A game node of two players still at it, expiring at `expiry`. The host's uid is the id
// itself, as a rematch asks; the guest's is the id and "guest".
Json live_game(const std::string& id, std::int64_t expiry) {
    auto side = [&](const std::string& uid) {
        return Json{{"uid", uid},  {"puzzle", "0,1,2,3"}, {"progress", ""}, {"time", 0},
                    {"status", 1}, {"name", "P"},         {"photo", "1"},   {"trophy", 1000}};
    };
    return Json{{"id", id},         {"type", core::k_type_xchange},
                {"color", 4},       {"status", 1},
                {"expiry", expiry}, {"rematch", 0},
                {"p1", side(id)},   {"p2", side(id + "guest")}};
}

TEST(GameDueTest, EachNodeIsDueWhenASweepWouldActOnIt) {
    // A whole number of seconds, and so is the expiry 10,800,000 ms later. The cases that expect
    // expiry + 1000 rely on this, because the winner rule drops the milliseconds.
    constexpr std::int64_t now = 1'000'000'000;
    constexpr std::int64_t expiry = now + 3 * k_before;
    // Ten milliseconds ago, so a window counted from it ends at now + 59,990, which differs from
    // one counted from now or from the offer time used below.
    constexpr std::int64_t noted = now - 10;
    // Builds a fresh node for each case, so one case's changes cannot leak into the next.
    auto game = [&](const std::function<void(Json&)>& change) {
        Json node = live_game("g", expiry);
        change(node);
        return node;
    };
    // A game over and already marked: both sides in an end state and decidedAt set. Cases that
    // need it unmarked erase decidedAt again.
    auto finished = [](Json& n) {
        n["p1"]["status"] = core::k_state_out_of_attempts;
        n["p2"]["status"] = core::k_state_quit;
        n["decidedAt"] = now - 100;
        n["status"] = 2;
    };
    // The two notes differ by 5 ms, so a window counted from the earlier one would give a wrong
    // time and fail the case.
    auto both_noted = [&](Json& n) {
        finished(n);
        n["winner"] = "0_gguest";
        n["winnerWritten"] = {{"p1", noted - 5}, {"p2", noted}};
    };
    struct Case {
        const char* what;
        Json node;
        std::int64_t due;
        std::int64_t before = k_before;
        bool rematch_made = false;
    };
    const Case cases[] = {
        {"both playing: the reminder an hour ahead", game([](Json&) {}), expiry - k_before},
        // The winner rule reads the clock in whole seconds.
        {"both reminded: the first whole second past the expiry, which decides it",
         game([](Json& n) {
             n["reminded"] = {{"p1", 1}, {"p2", 1}};
         }),
         expiry + 1000},
        {"an expiry within a second", game([](Json& n) {
             // The expiry's last millisecond within its second: rounded down it is the same second
             // as the plain expiry, so the due time is still expiry + 1000 and not expiry + 1999.
             n["expiry"] = expiry + 999;
             n["reminded"] = {{"p1", 1}, {"p2", 1}};
         }),
         expiry + 1000},
        {"one side finished, the other reminded", game([](Json& n) {
             // The finished side has no reminder noted, yet the game is not due for one: a side
             // that is done needs none.
             n["p1"]["status"] = core::k_state_quit;
             n["reminded"] = {{"p2", 1}};
         }),
         expiry + 1000},
        {"no reminders sent", game([](Json&) {}), expiry + 1000, 0},
        {"in the last hour, not yet reminded", game([](Json& n) { n["expiry"] = now + 1000; }),
         now},
        {"past its expiry: decided", game([](Json& n) { n["expiry"] = now - 1; }), now},
        {"decided, marked, past its expiry: moved", game([&](Json& n) {
             // Once decidedAt is set, the move compares milliseconds and not whole seconds, which
             // is why the decided cases below expect expiry + 1 where the undecided ones expect
             // expiry + 1000.
             finished(n);
             n["expiry"] = now - 1;
         }),
         now},
        {"never expires", game([](Json& n) { n["expiry"] = core::k_never_expires; }), k_never_due},
        {"a rematch asked for before the end",
         game([](Json& n) { n["p1"]["rematchPuzzle"] = "1,1,1,1"; }), now},
        {"both finished, not yet marked decided", game([&](Json& n) {
             finished(n);
             n.erase("decidedAt");
         }),
         now},
        {"decided, a winner text whose writer is not noted", game([&](Json& n) {
             finished(n);
             n["winner"] = "0_g";
         }),
         now},
        {"decided, a winner text of nobody in the game", game([&](Json& n) {
             // The uid in the text matches neither side, so there is no writer to note and the
             // game simply waits for its expiry. The case before it names p1, whose note is
             // missing, and is due at once.
             finished(n);
             n["winner"] = "0_stranger";
         }),
         expiry + 1},
        {"decided, one winner text noted", game([&](Json& n) {
             // One note does not start the window: the other player's text may still come, and
             // until then the expiry is the limit.
             finished(n);
             n["winner"] = "0_g";
             n["winnerWritten"] = {{"p1", noted}};
         }),
         expiry + 1},
        {"decided, both winner texts noted: the window after the later", game(both_noted),
         noted + k_window},
        {"decided, one side asks: to be offered", game([&](Json& n) {
             both_noted(n);
             n["p1"]["rematchPuzzle"] = "1,1,1,1";
         }),
         now},
        {"decided, offered: withdrawn after its window, the texts' window waits for it",
         game([&](Json& n) {
             // Two windows are running here: the offer's ends at now + 59,950 and the texts' at
             // now + 59,990. The expected time is the offer's.
             both_noted(n);
             n["p2"]["rematchPuzzle"] = "1,1,1,1";
             n["rematchAsked"] = "p2";
             n["rematchAskedAt"] = now - 50;
         }),
         now - 50 + k_window},
        {"decided, offered long ago, expiring first", game([&](Json& n) {
             // The offer would run until now + 59,950, but the expiry at now + 20 comes first and
             // the game is due one millisecond past it.
             finished(n);
             n["expiry"] = now + 20;
             n["p2"]["rematchPuzzle"] = "1,1,1,1";
             n["rematchAsked"] = "p2";
             n["rematchAskedAt"] = now - 50;
         }),
         now + 21},
        {"decided, both ask: the rematch to be made", game([&](Json& n) {
             both_noted(n);
             n["p1"]["rematchPuzzle"] = "1,1,1,1";
             n["p2"]["rematchPuzzle"] = "2,2,2,2";
         }),
         now},
        {"decided, a rematch code that cannot be used", game([&](Json& n) {
             both_noted(n);
             n["p1"]["rematchPuzzle"] = "9,9";
         }),
         now},
        {"decided, the rematch made", game([&](Json& n) {
             // The node looks the same here and in the next case; the rematch_made flag alone
             // separates them. With the rematch in place the game waits out its window, without it
             // the sweeper is wanted at once.
             both_noted(n);
             n["next"] = {{"id", "g_1"}};
         }),
         noted + k_window, k_before, true},
        {"decided, the rematch claimed but not made", game([&](Json& n) {
             both_noted(n);
             n["next"] = {{"id", "g_1"}};
         }),
         now},
    };
    for (const Case& c : cases) {
        // Only the reminder lead varies between cases; a lead of 0 turns reminders off.
        SweepOptions options{k_window, 86400, c.before};
        EXPECT_EQ(game_due_ms(c.node, k_xchange, now, options, c.rematch_made), c.due)
            << c.what << "\n"
            << c.node.dump();
    }
}

// Covers replacing a time, dropping k_never_due, the inclusive bound and removal. Game a moves
// from 300 to 150, so taking at 200 gives b (100), a (150) and c (200) in order of time, though by
// key c would come first. A stale entry at 300 would show up in the last take_due(1000).
TEST(DueIndexTest, GamesComeOutOnceDueEarliestFirstAndAMovedTimeReplacesTheOld) {
    DueIndex index;
    index.set({"2_4", "a"}, 300);
    index.set({"2_4", "b"}, 100);
    index.set({"1_4", "c"}, 200);
    index.set({"2_4", "a"}, 150);  // moved earlier
    index.set({"2_4", "d"}, k_never_due);
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.take_due(99), std::vector<GameKey>{});
    EXPECT_EQ(index.take_due(200),
              (std::vector<GameKey>{{"2_4", "b"}, {"2_4", "a"}, {"1_4", "c"}}));
    EXPECT_EQ(index.size(), 0u);
    index.set({"2_4", "e"}, 5);
    index.erase({"2_4", "e"});
    EXPECT_EQ(index.take_due(1000), std::vector<GameKey>{});
}

// Counts the reads a sweep makes.
class CountingReads final : public TreeRelay {
public:
    using TreeRelay::TreeRelay;
    // Counts before forwarding, so a read that fails counts as well. Other operations pass through
    // the relay uncounted.
    void get(const Path& p, std::function<void(Result<NodeValue>)> done) override {
        ++reads;
        TreeRelay::get(p, std::move(done));
    }
    int reads = 0;
};

// A sweeper of its own with the watch that feeds its index, on the fixture's cloud.
class DueSweepTest : public MatchFixture {
protected:
    // Three hours of play with a reminder one hour ahead leaves a new game two hours before it is
    // due, so a fresh game makes no work beyond its first read.
    void adjust_match(MatchOptions& options) override {
        options.bot.enabled = false;
        options.pairing.expiry_s = 3 * 3600;
    }

    // Built from the bottom up: the door counts, the tree reads through it, and the notifier and
    // sweeper use that tree. The watch has to be open before the test writes anything, or those
    // writes could pass unseen.
    void SetUp() override {
        MatchFixture::SetUp();
        if (HasFatalFailure()) return;
        m_door = std::make_unique<CountingReads>(server().tree_access());
        m_tree = std::make_unique<SyncTree>(*m_door);
        m_notifier = std::make_unique<Notifier>(*m_tree, server().push());
        m_sweeper = std::make_unique<Sweeper>(*m_tree, *m_notifier, m_dice, m_clock,
                                              SweepOptions{k_window, 3600, k_before});
        m_watch = std::make_unique<WinnerWatch>(*m_door, m_clock);
        m_watch->ensure_open();
        ASSERT_TRUE(m_watch->wait_open(std::chrono::seconds(5)));
        sweep();  // the first pass: the whole of games/
    }
    void TearDown() override {
        // The watch is missing when the fixture's own set-up failed and SetUp returned early.
        if (m_watch) m_watch->stop();
        MatchFixture::TearDown();
    }

    // One sweep as the service runs it; the reads it made.
    int sweep() {
        m_watch->ensure_open();
        // Winner texts the watch saw are handed over before the sweep, so that the sweep can note
        // them.
        m_sweeper->record(m_watch->take());
        GameChanges changes = m_watch->take_changes();
        changes.games.insert(changes.games.end(), m_pending.games.begin(), m_pending.games.end());
        // The flag is carried over along with the games: losing it would lose the full pass it
        // asks for.
        changes.whole = changes.whole || m_pending.whole;
        // Taken after the watch has been asked, so the difference holds the reads made during
        // sweep_due and nothing earlier.
        const int before = m_door->reads;
        m_sweeper->sweep_due(changes, {});
        // What the sweep wrote itself is for the next one.
        m_pending = m_watch->take_changes();
        return m_door->reads - before;
    }

    std::string put_game(const std::string& id, std::int64_t expiry) {
        const std::string path = "games/2_4/" + id;
        admin_put(path, live_game(id, expiry).dump());
        return path;
    }

    // The games whose time in the index is later than their node asks for, or that are not
    // in it, leaving out those the last sweep wrote (the next one looks at them).
    std::string lagging() {
        std::string out;
        const Json games = tree_get("games");
        const Json ended = tree_get("ended_games");
        const SweepOptions options{k_window, 3600, k_before};
        for (const auto& [category_key, ids] : games.items()) {
            auto category = core::parse_category(category_key);
            for (const auto& [id, node] : ids.items()) {
                const GameKey key{category_key, id};
                if (std::find(m_pending.games.begin(), m_pending.games.end(), key) !=
                    m_pending.games.end())
                    continue;
                // Works out the rematch_made argument from the tree: the game named by next counts
                // as made if it is still live in this category or has already moved to
                // ended_games.
                const std::string next = node.contains("next") ? text_of(node["next"], "id") : "";
                const bool made = !next.empty() && (ids.contains(next) || ended.contains(next));
                const std::int64_t wanted =
                    game_due_ms(node, category.value(), m_clock.now_ms(), options, made);
                const std::optional<std::int64_t> kept = m_sweeper->index().due_of(key);
                // A kept time earlier than the wanted one is accepted, since it costs one extra
                // read at most. A later or missing one would let the game go past its due time,
                // and that is what gets reported.
                if (wanted != k_never_due && (!kept || *kept > wanted)) {
                    out += id + " wanted at " + std::to_string(wanted) + ", kept at " +
                           (kept ? std::to_string(*kept) : std::string("none")) + "\n";
                }
            }
        }
        return out;
    }

    Dice m_dice{5};
    // Declared in the order they are built on one another; members are destroyed last to first, so
    // the users go before the door and tree they were given.
    std::unique_ptr<CountingReads> m_door;
    std::unique_ptr<SyncTree> m_tree;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<Sweeper> m_sweeper;
    std::unique_ptr<WinnerWatch> m_watch;
    // Changes the last sweep caused by its own writes. The next sweep adds them to its list, and
    // lagging() skips them until then.
    GameChanges m_pending;
};

// Measures cost in reads: 50 new games take 50, an idle sweep takes none, and one player's write
// takes one.
TEST_F(DueSweepTest, ASweepReadsOnlyTheGamesDueOrChanged) {
    const std::int64_t expiry = m_clock.now_ms() + 3 * k_before;
    for (int i = 0; i < 50; ++i) put_game("idle" + std::to_string(i), expiry);
    EXPECT_EQ(sweep(), 50) << "each new game read once";
    EXPECT_EQ(m_sweeper->index().size(), 50u);
    EXPECT_EQ(sweep(), 0) << "nothing due, nothing changed: no game read";
    admin_put("games/2_4/idle7/p1/progress", "\"0,0,1,1\"");
    EXPECT_EQ(sweep(), 1) << "only the game a player wrote";
    EXPECT_EQ(lagging(), "");
    // The expiry is three hours off and the reminder one hour before it, so two hours lands
    // exactly on the due time. All 50 games are reminded without any write to wake them, which
    // shows that the times kept in the index are used.
    m_clock.advance_ms(2 * k_before);
    sweep();
    EXPECT_EQ(tree_get("games/2_4/idle30/reminded"),
              (Json{{"p1", m_clock.now_ms()}, {"p2", m_clock.now_ms()}}));
    EXPECT_EQ(lagging(), "");
}

// Plays one game per case, all on the same clock and tree. Games of earlier rounds may still be
// there as the clock moves on, so the lagging() checks cover them too.
TEST_F(DueSweepTest, TheIndexFindsEveryGameASweepMustActOn) {
    struct Case {
        // The action stops just short of the deciding sweep, which the loop makes, and the
        // returned check then looks for its effect.
        const char* what;
        // Makes the game due; returns the check that the sweeps after it acted.
        std::function<std::function<std::string()>(const std::string& id)> act;
    };
    // Returns a check that gives an empty string on success and otherwise names the missing key.
    auto mark = [this](const std::string& path, const char* key) {
        return [this, path, key]() {
            return tree_get(path).contains(key) ? "" : std::string("no ") + key + " in " + path;
        };
    };
    // Takes a game to the point where both winner texts are noted and the window is running. The
    // sweep in the middle marks it decided before the texts arrive.
    auto finish_both = [this](const std::string& path, const std::string& id) {
        admin_put(path + "/p1/status", std::to_string(core::k_state_out_of_attempts));
        admin_put(path + "/p2/status", std::to_string(core::k_state_quit));
        sweep();
        // Both texts go to the same path, so the second replaces the first in the tree. The sweep
        // can learn of the first only from the watch, which is why both are written before it
        // runs.
        admin_put(path + "/winner", "\"0_" + id + "\"");
        admin_put(path + "/winner", "\"0_" + id + "guest\"");
        sweep();
    };
    // Ended games are stored by id alone, without the category in the path.
    auto moved = [this](const std::string& id) {
        return [this, id]() {
            return tree_get("ended_games/" + id).is_object() ? "" : id + " not moved";
        };
    };
    const Case cases[] = {
        {"a side finished, then the other",
         [&](const std::string& id) {
             const std::string path = "games/2_4/" + id;
             admin_put(path + "/p1/status", std::to_string(core::k_state_out_of_attempts));
             sweep();
             EXPECT_FALSE(tree_get(path).contains("decidedAt")) << "one side only";
             // The second side's write is what makes the game due; the loop's next sweep has to
             // mark it.
             admin_put(path + "/p2/status", std::to_string(core::k_state_quit));
             return mark(path, "decidedAt");
         }},
        {"the reminder an hour before the expiry",
         [&](const std::string& id) {
             const std::string path = "games/2_4/" + id;
             const std::int64_t expiry = tree_get(path).value("expiry", std::int64_t{0});
             // Moves the clock to one millisecond before the reminder time, counted from wherever
             // earlier rounds left it.
             m_clock.advance_ms(expiry - k_before - 1 - m_clock.now_ms());
             sweep();
             EXPECT_FALSE(tree_get(path).contains("reminded")) << "a millisecond early";
             m_clock.advance_ms(1);
             return mark(path, "reminded");
         }},
        {"the expiry, which decides the game and moves it",
         [&](const std::string& id) {
             const std::int64_t expiry =
                 tree_get("games/2_4/" + id).value("expiry", std::int64_t{0});
             m_clock.advance_ms(expiry - m_clock.now_ms());
             sweep();
             EXPECT_TRUE(tree_get("games/2_4/" + id).is_object()) << "moved at its expiry";
             // A full second always crosses into the next whole second, whatever fraction the
             // expiry had: an expiry at 5.400 s is passed at 6.400 s, which reads as 6 and not 5.
             // The one sweep that follows must both decide the game and move it.
             m_clock.advance_ms(1000);  // the winner rule's next second
             return moved(id);
         }},
        {"both winner texts noted, then the window",
         [&](const std::string& id) {
             const std::string path = "games/2_4/" + id;
             finish_both(path, id);
             // The window runs from the sweep at the end of finish_both, so one millisecond less
             // than 60,000 must leave the game in place and the next one must move it.
             m_clock.advance_ms(k_window - 1);
             sweep();
             EXPECT_TRUE(tree_get(path).is_object()) << "moved before its window passed";
             m_clock.advance_ms(1);
             return moved(id);
         }},
        {"a rematch one side asks for, offered and then withdrawn",
         [&](const std::string& id) {
             const std::string path = "games/2_4/" + id;
             finish_both(path, id);
             // The first ask comes after both texts, so the offer's window starts at the sweep
             // below and ends 60,000 ms later, when the offer is withdrawn.
             admin_put(path + "/p1/rematchPuzzle", "\"1,1,1,1\"");
             sweep();
             EXPECT_EQ(tree_get(path).value("rematchAsked", ""), "p1") << "not offered";
             m_clock.advance_ms(k_window);
             return [this, path]() {
                 return tree_get(path).contains("rematchAsked") ? "still asked" : "";
             };
         }},
        {"a rematch both ask for",
         [&](const std::string& id) {
             const std::string path = "games/2_4/" + id;
             finish_both(path, id);
             // No sweep runs between the two asks, so the sweeper meets both at once and makes the
             // game without an offer first.
             admin_put(path + "/p1/rematchPuzzle", "\"1,1,1,1\"");
             admin_put(path + "/p2/rematchPuzzle", "\"2,2,2,2\"");
             return [this, path]() {
                 // The rematch takes the old id with _1 added, so g6 is followed by g6_1.
                 return tree_get(path + "_1").is_object() ? "" : "no rematch made";
             };
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "g" + std::to_string(++round);
        // The expiry is counted from the present clock, because earlier rounds have already moved
        // it by hours.
        put_game(id, m_clock.now_ms() + 3 * k_before);
        sweep();
        EXPECT_EQ(lagging(), "") << "the new game";
        const auto acted = c.act(id);
        sweep();
        EXPECT_EQ(acted(), "");
        EXPECT_EQ(lagging(), "");
    }
}

// The same path as above, but with a game the matchmaker creates and sides the players write
// themselves, in place of administrator writes.
TEST_F(DueSweepTest, AMatchmakersGameAndItsPlayersWritesReachTheIndex) {
    const Device host = device("Kai");
    const Device guest = device("Lea");
    ASSERT_EQ(find_match(host, "2_4", "0,1,2,3").status, 200);
    const TestResponse joined = find_match(guest, "2_4", "1,1,1,1");
    ASSERT_EQ(joined.status, 200) << joined.body;
    const std::string id = joined.json().value("game", "");
    const std::string path = "games/2_4/" + id;
    EXPECT_EQ(sweep(), 1) << "the game the matchmaker made";
    const std::int64_t expiry = tree_get(path).value("expiry", std::int64_t{0});
    // The new game must be kept at its reminder time, not merely read.
    EXPECT_EQ(m_sweeper->index().due_of({"2_4", id}), expiry - k_before);
    // The side is read back first and sent whole, so that the write changes nothing but the
    // status.
    Json side = tree_get(path + "/p2");
    side["status"] = core::k_state_quit;
    ASSERT_EQ(write_side(guest, "2_4", id, "p2", side).status, 200);
    side = tree_get(path + "/p1");
    side["status"] = core::k_state_out_of_attempts;
    ASSERT_EQ(write_side(host, "2_4", id, "p1", side).status, 200);
    sweep();
    EXPECT_TRUE(tree_get(path).contains("decidedAt")) << "the players' writes were missed";
    EXPECT_EQ(lagging(), "");
}

// The service's own sweeper, across restarts.
class DueAfterRestartTest : public MatchFixture {
protected:
    void adjust_match(MatchOptions& options) override {
        options.bot.enabled = false;
        options.pairing.expiry_s = 3 * 3600;
        options.remind_before_s = 3600;
    }
};

// Uses two games so that both uses of the tree after a restart are seen: ends was changed while
// nothing watched, and waits was not changed at all.
TEST_F(DueAfterRestartTest, ARestartedCloudFindsInTheTreeTheGamesThatAreDue) {
    const std::int64_t expiry = m_clock.now_ms() + 3 * k_before;
    admin_put("games/2_4/waits", live_game("waits", expiry).dump());
    admin_put("games/2_4/ends", live_game("ends", expiry).dump());
    // Brings both games into the first service's index, which does not outlive that service.
    service().run_sweep();
    // Written while no service ran: no watch saw it.
    stop_service();
    admin_put("games/2_4/ends/p1/status", std::to_string(core::k_state_quit));
    admin_put("games/2_4/ends/p2/status", std::to_string(core::k_state_quit));
    restart_cloud();
    // No change event tells of the ended game, so this first sweep has to look through all of
    // games/ to find it.
    service().run_sweep();
    EXPECT_TRUE(tree_get("games/2_4/ends").contains("decidedAt"));
    // Reaches the reminder time of the game that had no write since the restart. It can come due
    // only if the sweep before this put its time into the new index.
    m_clock.advance_ms(2 * k_before);
    service().run_sweep();
    EXPECT_TRUE(tree_get("games/2_4/waits").contains("reminded"));
}

}  // namespace
}  // namespace tavrik::server::match::testing
