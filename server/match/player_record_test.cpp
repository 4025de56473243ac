// The players' records: what each step of a match's life leaves in them, and that a
// matchmaking side stopped at any write leaves the records and the games agreeing.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/game_types.h"
#include "server/match/matchmaker.h"
#include "server/match/sweeper.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/testing/record_check.h"
#include "server/match/testing/tree_relay.h"

namespace tavrik::server::match::testing {
namespace {

// A player node as update_p1 writes it.
Json side(const Device& d, const std::string& puzzle, const std::string& progress, int status) {
    return Json{{"uid", d.uid()},   {"puzzle", puzzle}, {"progress", progress}, {"time", 30},
                {"status", status}, {"name", d.name},   {"photo", "4"},         {"trophy", 1000}};
}

// Plays matches through the fixture's devices and service. Tests move the clock and run the sweep
// or the queue by hand, so a record changes at a known point and can be read right after it.
class PlayerRecordTest : public MatchFixture {
protected:
    // With bots on, a lone challenge could be joined before the test has looked at it. The one bot
    // in these tests is brought in by hand through join_waiting.
    void adjust_match(MatchOptions& options) override { options.bot.enabled = false; }

    // The device writes the winner text and the test waits until the sweeper's watch saw it.
    void write_winner(const Device& d, const std::string& game_path, int outcome) {
        ASSERT_EQ(
            write_text(d, game_path + "/winner", std::to_string(outcome) + "_" + d.uid()).status,
            200);
        // The count runs over the whole test, not per game, so winner texts have to be written
        // through this helper. One written elsewhere would let a later wait end too early, and the
        // next sweep could run without the text.
        ASSERT_TRUE(service().wait_for_winner_writes(++m_winner_writes, std::chrono::seconds(5)));
    }

    // Both sides finished game `id` of `category`, the host having broken `host_code`.
    void finish(const std::string& category, const std::string& id, const Device& host,
                const std::string& host_code, const Device& guest, const std::string& guest_code) {
        // Each side's puzzle is the code the other player set, so host_code is the guest's code.
        // The host's progress equals its puzzle, while the guest's stays empty.
        ASSERT_EQ(write_side(host, category, id, "p1", side(host, host_code, host_code, 2)).status,
                  200);
        ASSERT_EQ(write_side(guest, category, id, "p2", side(guest, guest_code, "", 7)).status,
                  200);
        // Both devices report 1, the host-side view, and the ended entries are later expected to
        // carry winner 1.
        write_winner(host, "games/" + category + "/" + id, 1);
        write_winner(guest, "games/" + category + "/" + id, 1);
    }

    std::size_t m_winner_writes = 0;
};

// Follows one game through three clock jumps: 61 s until it is moved to ended_games, then to an
// hour short of the retention, then two days further. A second game, ended only by the last sweep,
// shows that pruning takes just the old one.
TEST_F(PlayerRecordTest, FinishedRecordsAndEndedGamesGoAfterTheRetention) {
    const Device ann = device("Ann"), bob = device("Bob");
    ASSERT_EQ(find_match(ann, "2_4", "0,1,2,3").status, 200);
    const TestResponse joined = find_match(bob, "2_4", "3,3,2,1");
    ASSERT_EQ(joined.status, 200) << joined.body;
    const std::string id = joined.json().value("game", "");
    finish("2_4", id, ann, "3,3,2,1", bob, "0,1,2,3");
    m_clock.advance_ms(61000);
    service().run_sweep();
    ASSERT_EQ(tree_get("players/" + ann.uid() + "/" + id).value("state", ""), "ended");
    ASSERT_TRUE(tree_get("ended_games/" + id).is_object());
    // Within the retention a late device still finds both.
    m_clock.advance_ms(m_match_options.record.retention_ms - 3600000);
    // The game ended one hour less than the retention ago, so its updated time is still an hour
    // after the cutoff.
    service().run_sweep();
    EXPECT_TRUE(tree_get("ended_games/" + id).is_object());
    EXPECT_TRUE(tree_get("players/" + bob.uid() + "/" + id).is_object());
    // A day past it they are gone, with their day's index; a game that ended since (at its
    // expiry, nobody finishing it) stays with its records.
    const Device cat = device("Cat"), dan = device("Dan");
    ASSERT_EQ(find_match(cat, "2_5", "0,1,2,3,4").status, 200);
    const TestResponse later = find_match(dan, "2_5", "4,3,2,1,0");
    ASSERT_EQ(later.status, 200) << later.body;
    const std::string later_id = later.json().value("game", "");
    // One day would not do for certain. It puts the cutoff 23 hours after the end, possibly on the
    // same UTC day, and the cutoff's own day is not pruned. Two days put it 47 hours after, which
    // is a later day at any time of day.
    m_clock.advance_ms(2 * 86400000LL);
    service().run_sweep();
    EXPECT_TRUE(tree_get("ended_games/" + id).is_null());
    EXPECT_TRUE(tree_get("players/" + ann.uid() + "/" + id).is_null());
    EXPECT_TRUE(tree_get("players/" + bob.uid() + "/" + id).is_null());
    // The marks are keyed uid:gameId, so searching a day's dumped text for the game id finds a
    // mark of either player.
    const Json index = tree_get(std::string(k_final_index_root));
    for (const auto& [day, entries] : index.items())
        EXPECT_EQ(entries.dump().find(id), std::string::npos) << "still indexed on " << day;
    EXPECT_TRUE(tree_get("ended_games/" + later_id).is_object());
    EXPECT_EQ(tree_get("players/" + cat.uid() + "/" + later_id).value("state", ""), "ended");
}

// A table of steps drives the test: each acts on the service and lists the record entries it
// should have changed. The loop below adds these to the expected state of the whole players tree,
// so a change that a step does not list fails too. Steps use the games and the clock left by
// earlier ones and cannot be reordered.
TEST_F(PlayerRecordTest, EveryStepOfAMatchLeavesItsPlayersRecordsSayingSo) {
    const Device hana = device("Hana"), gus = device("Gus"), wen = device("Wen");
    const Device kai = device("Kai"), lou = device("Lou"), bo = device("Bo");
    const std::string bot_uid = "BotPlayer000000000000000001";
    std::map<std::string, std::string> id;  // the steps' game ids by name
    auto ask = [&](const Device& d, const std::string& category, const std::string& code,
                   int trophy) {
        // The check does not abort on failure, because gtest's ASSERT macros need a function
        // returning void and this lambda returns the answer.
        auto r = find_match(d, category, code, trophy);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    };

    // The table is built before a single step has run, when the game ids do not exist yet. An
    // entry therefore names its game by a key of the id map, looked up after the act.
    struct Entry {
        const std::string* uid;
        std::string game;  // a name in `id`
        std::string state;
        Json has = Json::object();  // members the entry must have; "@name" is that game's id
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<Entry> changes;
    };
    const std::string h = hana.uid(), g = gus.uid(), w = wen.uid(), k = kai.uid(), l = lou.uid(),
                      b = bo.uid();
    const Step steps[] = {
        {"a challenge opens and waits",
         [&] {
             const Json answer = ask(hana, "2_4", "0,1,2,3", 1000);
             id["first"] = answer.value("game", "");
             EXPECT_EQ(tree_get("players/" + h + "/" + id["first"])["answer"], answer)
                 << "the record keeps what the endpoint answered";
         },
         {{&h, "first", "waiting", {{"category", "2_4"}}}}},
        {"an opponent joins it",
         [&] {
             const Json answer = ask(gus, "2_4", "3,3,2,1", 1010);
             EXPECT_EQ(tree_get("players/" + g + "/" + id["first"])["answer"], answer);
         },
         {{&h, "first", "playing", {{"answer", {{"uid2", g}, {"oppName", "Gus"}}}}},
          {&g, "first", "playing", {{"answer", {{"uid1", h}, {"oppName", "Hana"}}}}}}},
        {"the host asks for a rematch of the finished game",
         [&] {
             finish("2_4", id["first"], hana, "3,3,2,1", gus, "0,1,2,3");
             // No answer hands this id to the test. It follows from the finished game's id, so the
             // test computes it and looks for the request under it.
             id["rematch"] = core::make_rematch_game_id(id["first"], 1);
             ASSERT_EQ(write_text(hana, "games/2_4/" + id["first"] + "/p1/rematchPuzzle", "1,1,2,2")
                           .status,
                       200);
             service().run_sweep();
         },
         {{&h,
           "rematch",
           "waiting",
           {{"rematchOf", "@first"},
            {"answer", {{"type", "0"}, {"uid2", g}, {"puzzle2", "1,1,2,2"}}}}},
          {&g, "rematch", "offered", {{"rematchOf", "@first"}, {"uid", h}, {"oppName", "Hana"}}}}},
        {"the opponent accepts",
         [&] {
             // This has to happen before the clock moves. Two steps further on, a request still
             // unanswered after 61 s is withdrawn instead.
             ASSERT_EQ(write_text(gus, "games/2_4/" + id["first"] + "/p2/rematchPuzzle", "5,5,4,4")
                           .status,
                       200);
             service().run_sweep();
         },
         {{&h, "rematch", "playing", {{"answer", {{"puzzle1", "5,5,4,4"}}}}},
          {&g, "rematch", "playing", {{"answer", {{"puzzle2", "1,1,2,2"}}}}}}},
        {"the finished game moves once the window has passed",
         [&] {
             m_clock.advance_ms(61000);
             service().run_sweep();
         },
         {{&h, "first", "ended", {{"winner", 1}}}, {&g, "first", "ended", {{"winner", 1}}}}},
        {"a rematch nobody accepts is withdrawn, and its game moves",
         [&] {
             // In the rematch each player breaks the code the other offered: Hana has Gus's
             // 5,5,4,4 and Gus has Hana's 1,1,2,2.
             finish("2_4", id["rematch"], hana, "5,5,4,4", gus, "1,1,2,2");
             id["second"] = core::make_rematch_game_id(id["rematch"], 2);
             ASSERT_EQ(
                 write_text(gus, "games/2_4/" + id["rematch"] + "/p2/rematchPuzzle", "0,0,1,1")
                     .status,
                 200);
             service().run_sweep();
             // Checked inside the step because the withdrawal overwrites this entry. The list of
             // changes is compared only after the act and would not show that the request had been
             // waiting.
             ASSERT_EQ(tree_get("players/" + g + "/" + id["second"]).value("state", ""), "waiting");
             m_clock.advance_ms(61000);
             service().run_sweep();
         },
         {{&g, "second", "withdrawn", {{"rematchOf", "@rematch"}}},
          {&h, "second", "withdrawn", {{"rematchOf", "@rematch"}}},
          {&h, "rematch", "ended", {{"winner", 1}}},
          {&g, "rematch", "ended", {{"winner", 1}}}}},
        {"a challenge nobody takes is withdrawn at its expiry",
         [&] {
             id["lone"] = ask(wen, "1_5", "0,1,2,3,4", 1000).value("game", "");
             // Goes past the challenge's expiry. The queue run withdraws it, not the sweep, since
             // it is still a waiting entry and no game has begun.
             m_clock.advance_ms(3601 * 1000);
             service().run_queue();
         },
         {{&w, "lone", "withdrawn", {}}}},
        {"two waiting players are paired once their bands meet",
         [&] {
             // Tokens are an hour old after the last step.
             const Device kai2 =
                 Device{{k, server().identity().id_token_for(k).value(), {}}, "Kai", {}};
             const Device lou2 =
                 Device{{l, server().identity().id_token_for(l).value(), {}}, "Lou", {}};
             id["kai"] = ask(kai2, "2_5", "0,1,2,3,4", 1000).value("game", "");
             m_clock.advance_ms(1000);
             // Lou is 600 trophies above Kai, too far for an immediate pairing, so both wait until
             // the minute below has passed. Lou also asks a second later: Kai's challenge is the
             // older and stays as the game, while Lou's becomes replaced by it.
             id["lou"] = ask(lou2, "2_5", "6,6,5,5,4", 1600).value("game", "");
             m_clock.advance_ms(60000);
             service().run_queue();
         },
         {{&k, "kai", "playing", {{"answer", {{"uid2", l}}}}},
          {&l, "kai", "playing", {{"answer", {{"uid1", k}}}}},
          {&l, "lou", "replaced", {{"by", "@kai"}}}}},
        {"a bot joins a lone challenge",
         [&] {
             const Device bo2 =
                 Device{{b, server().identity().id_token_for(b).value(), {}}, "Bo", {}};
             id["bo"] = ask(bo2, "1_4", "0,1,2,3", 1000).value("game", "");
             Player bot{bot_uid, "Robo", "3", 990, "2,2,2,2"};
             // The bot has no device and makes no request, so it enters through the matchmaker
             // directly. The result must both succeed and hold a value, hence the two checks
             // below.
             auto joined = service().matchmaker().join_waiting(core::Category{1, 4}, b, bot);
             ASSERT_TRUE(joined.ok() && joined->has_value());
         },
         {{&b, "bo", "playing", {{"answer", {{"uid2", bot_uid}, {"oppName", "Robo"}}}}},
          {&bot_uid, "bo", "playing", {{"answer", {{"uid1", b}}}}}}},
    };

    // Grows and changes over the whole run. An entry set by an early step has to stay as it was
    // until a later step lists it again.
    std::map<std::pair<std::string, std::string>, std::string> expected;  // (uid, id) -> state
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // A fatal failure inside act leaves only that lambda. Without this check the loop would go
        // on to steps that need the missing game.
        if (HasFatalFailure()) return;
        const std::int64_t now = m_clock.now_ms();
        for (const Entry& e : step.changes) {
            // A name that no act has set would insert an empty id here, so the names in the table
            // must match those the acts store.
            const std::string game = id[e.game];
            expected[{*e.uid, game}] = e.state;
            const Json entry = tree_get("players/" + *e.uid + "/" + game);
            EXPECT_EQ(entry.value("state", ""), e.state) << e.game << ": " << entry;
            EXPECT_LE(entry.value("updated", 0ll), now) << entry;
            // The category keys used here have three characters, such as 2_4.
            EXPECT_TRUE(entry.value("category", "").size() == 3) << entry;
            if (e.state == "waiting" || e.state == "playing") {
                // The stored answer must name the game the entry is filed under. For Lou, paired
                // away into Kai's game, that is Kai's id and not the one Lou first received.
                EXPECT_EQ(entry["answer"].value("game", ""), game) << entry;
                EXPECT_TRUE(entry.value("expiry", Json()).is_number()) << entry;
            }
            for (const auto& [key, want] : e.has.items()) {
                Json resolved = want;
                // For example, "@first" becomes the id stored under "first"; other strings are
                // compared as written.
                if (want.is_string() && want.get<std::string>().rfind('@', 0) == 0)
                    resolved = id[want.get<std::string>().substr(1)];
                // An object is matched only on the members listed: {"answer", {{"uid2", g}}}
                // checks uid2 and leaves the rest of the answer open. Other values are compared
                // whole.
                if (want.is_object()) {
                    for (const auto& [inner, value] : want.items())
                        EXPECT_EQ(entry[key].value(inner, Json()), value) << key << "." << inner;
                } else {
                    EXPECT_EQ(entry.value(key, Json()), resolved) << key << ": " << entry;
                }
            }
        }
        // Nothing else in anyone's record, and the records agree with the tree.
        std::map<std::pair<std::string, std::string>, std::string> found;
        const Json players = tree_get("players");
        for (const auto& [uid, record] : players.items()) {
            for (const auto& [game, entry] : record.items())
                found[{uid, game}] = entry.value("state", "");
        }
        // Comparing the whole maps also catches entries that should not exist, such as one for a
        // player the step did not involve.
        EXPECT_EQ(found, expected);
        EXPECT_EQ(record_disagreements(tree_get("")), "");
    }
}

// A door to the tree whose writes fail from the `allowed`-th on, as if the matchmaking side's
// process had died there: nothing it does after that lands.
class DyingTree final : public TreeRelay {
public:
    // Only the four kinds of write are overridden. Reads still go through after the stop, so the
    // matchmaker and sweeper carry on with what they see while their writes are refused.
    DyingTree(TreeAccess& tree, int allowed) : TreeRelay(tree), m_left(allowed) {}
    int writes() const { return m_writes; }

    void put(const Path& p, Json v, std::optional<std::string> m, Done done) override {
        // The callback runs once either way: pass() has already called it with the error when it
        // refuses, so a refused write must not be forwarded.
        if (pass(done)) TreeRelay::put(p, std::move(v), std::move(m), std::move(done));
    }
    void patch(const Path& p, Json v, std::optional<std::string> m, Done done) override {
        if (pass(done)) TreeRelay::patch(p, std::move(v), std::move(m), std::move(done));
    }
    void patch_if(const Path& p, Json v, std::vector<WriteCondition> c, Done done) override {
        if (pass(done)) TreeRelay::patch_if(p, std::move(v), std::move(c), std::move(done));
    }
    void remove(const Path& p, std::optional<std::string> m, Done done) override {
        if (pass(done)) TreeRelay::remove(p, std::move(m), std::move(done));
    }

private:
    bool pass(Done& done) {
        // Refused writes are counted too, so the total is the number of writes attempted.
        ++m_writes;
        // With 2 allowed, the counter reads 2 and 1 for the writes that pass and 0 for the first
        // refused one. It then goes below zero, so later writes stay refused.
        if (m_left-- > 0) return true;
        done(make_error(ErrorKind::network, "the matchmaking side has died"));
        return false;
    }

    int m_left;
    int m_writes = 0;
};

// The matchmaker and sweeper of live() write through the dying door, while the fixture's own
// service does not. That service later plays the side that was started again, on the same tree.
class RecordAfterACrashTest : public PlayerRecordTest {
protected:
    // A match's whole life played by a matchmaker and sweeper whose door dies after
    // `allowed` writes; the number of writes they tried.
    int live(int allowed, int round) {
        DyingTree door(server().tree_access(), allowed);
        SyncTree tree(door);
        Notifier notifier(tree, server().push());
        // The fixed seed starts each run with the same sequence of random choices.
        Dice dice(5);
        PairingOptions pairing = m_match_options.pairing;
        Matchmaker matchmaker(tree, notifier, dice, m_clock, pairing);
        Sweeper sweeper(tree, notifier, dice, m_clock, SweepOptions{60000, pairing.expiry_s, 0});
        // The round is part of the uids, so a run does not touch the records that earlier rounds
        // left behind.
        const std::string tag = std::to_string(round);
        const Player host{"HostOfRound" + tag, "H", "1", 1000, "0,1,2,3"};
        const Player guest{"GuestOfRound" + tag, "G", "2", 1000, "3,2,1,0"};
        const Player early{"EarlyOfRound" + tag, "E", "3", 1000, "0,1,2,3,4"};
        const Player late{"LateOfRound" + tag, "L", "4", 1500, "0,0,1,1,2"};
        const Player alone{"AloneOfRound" + tag, "A", "5", 1000, "0,1,2,3,4,5"};
        // These are the nodes 2_4 and 1_5 of the tree; the path below spells out the first.
        const core::Category xchange{2, 4}, common{1, 5};

        const std::string id = matchmaker.find_match(host, xchange).body.value("game", "");
        matchmaker.find_match(guest, xchange);
        matchmaker.find_match(alone, core::Category{1, 6});
        matchmaker.find_match(early, common);
        m_clock.advance_ms(1000);
        matchmaker.find_match(late, common);  // too far apart: both wait
        // Both sides finish as devices do; the host asks for a rematch nobody accepts.
        const std::string path = "games/2_4/" + id;
        // After an early stop there may be no game. Writing sides anyway would create a node the
        // matchmaking side had not made, and the records could not agree with it.
        if (tree_get(path).is_object()) {
            // The devices' writes do not go through the dying door, so they land even after the
            // stop, as they would from real players.
            admin_put(path + "/p1", side(Device{{host.uid}, "H"}, "3,2,1,0", "3,2,1,0", 2).dump());
            admin_put(path + "/p2", side(Device{{guest.uid}, "G"}, "0,1,2,3", "", 7).dump());
            admin_put(path + "/p1/rematchPuzzle", "\"1,1,1,1\"");
        }
        sweeper.sweep({});  // decided, offered
        m_clock.advance_ms(61000);
        sweeper.sweep({});         // withdrawn
        matchmaker.tend_queue(0);  // the two far apart paired: their bands now meet
        m_clock.advance_ms(3700 * 1000);
        matchmaker.tend_queue(0);  // the one still alone withdrawn
        sweeper.sweep({});         // the expired games decided and moved
        sweeper.sweep({});
        return door.writes();
    }
};

TEST_F(RecordAfterACrashTest, AMatchmakerStoppedAtAnyWriteLeavesRecordsThatAgreeWithTheGames) {
    // A first run with room for 1048576 writes measures how many a whole life takes. The loop then
    // repeats it once per stopping point: with 12 writes, allowed goes from 0 to 11.
    const int writes = live(1 << 20, 0);
    ASSERT_GE(writes, 10) << "the life has fewer writes than it should";
    EXPECT_EQ(record_disagreements(tree_get("")), "");
    for (int allowed = 0; allowed < writes; ++allowed) {
        SCOPED_TRACE("stopped after " + std::to_string(allowed) + " writes");
        // Round 0 belongs to the measuring run, so the rounds here start at 1.
        live(allowed, allowed + 1);
        // Nothing has had a chance to repair the tree yet, so the agreement must come from each
        // single write carrying a game's change together with its record entries.
        EXPECT_EQ(record_disagreements(tree_get("")), "") << "right after the stop";
        // A matchmaking side started again finishes what was left.
        for (int pass = 0; pass < 3; ++pass) {
            // The hours let whatever the stop left waiting or under way run out, so that the queue
            // run and the sweep can clear it.
            m_clock.advance_ms(3600 * 1000);
            service().run_queue();
            service().run_sweep();
        }
        EXPECT_EQ(record_disagreements(tree_get("")), "") << "once started again";
        // Empty roots show that nothing is stuck, and they also give the next stopping point a
        // tree without leftover games or waiting players.
        EXPECT_TRUE(tree_get("match_queue").is_null());
        EXPECT_TRUE(tree_get("games").is_null());
    }
}

}  // namespace
}  // namespace tavrik::server::match::testing
