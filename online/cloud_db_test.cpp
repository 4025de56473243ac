// The game's writers and readers against a real tavrik-cloud on loopback: what each writer
// leaves in the tree (every key with its JSON type), the host and client views of
// update_winner, the readers' paths and results, the end of every watch, and the two
// analytics events as the cloud stored them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/pump.h"
#include "net/testing/recording_sink.h"
#include "online/cloud_db.h"
#include "online/test_cloud.h"
#include "online/test_device.h"

namespace tavrik::online {
namespace {

using nlohmann::json;
using testing::Cloud;
using testing::Device;

// The JSON type of every key of a node, as a table: the node must hold exactly these keys.
using Types = std::map<std::string, json::value_t>;
// The check runs both ways: first the table is walked for missing keys and wrong types, then the
// node for keys the table lacks. The ASSERT lines return from this helper alone, so after a fatal
// failure here the calling test still runs its next lines.
void expect_types(const json& node, const Types& want, const std::string& what) {
    SCOPED_TRACE(what + ": " + node.dump());
    ASSERT_TRUE(node.is_object());
    for (const auto& [key, type] : want) {
        ASSERT_TRUE(node.contains(key)) << "missing " << key;
        const json& v = node.at(key);
        // nlohmann::json parses a non-negative whole number such as 700 as number_unsigned, so
        // comparing type() with number_integer would reject it. is_number_integer() accepts signed
        // and unsigned alike and still refuses 700.0. The other types are compared exactly.
        const bool same =
            type == json::value_t::number_integer ? v.is_number_integer() : v.type() == type;
        EXPECT_TRUE(same) << key << " is " << v.type_name();
    }
    // Without this second pass a leftover key, such as a rematchPuzzle on a player node, would go
    // unnoticed.
    for (const auto& [key, value] : node.items())
        EXPECT_TRUE(want.contains(key)) << "unexpected key " << key;
}

// Shared by the create and the update test, so both writers are held to the same fifteen keys. The
// four totals and the games list are text, while the coins, trophies, prizes and times are whole
// numbers.
const Types k_profile_types = {
    {"timestamp", json::value_t::number_integer},
    {"nickname", json::value_t::string},
    {"imageUrl", json::value_t::string},
    {"trophy", json::value_t::number_integer},
    {"coin", json::value_t::number_integer},
    {"prize", json::value_t::number_integer},
    {"weeklyTrophy", json::value_t::number_integer},
    {"weeklyPrize", json::value_t::number_integer},
    {"totalGame", json::value_t::string},
    {"totalGuess", json::value_t::string},
    {"totalCompleted", json::value_t::string},
    {"totalWin", json::value_t::string},
    {"games", json::value_t::string},
    {"nextReward", json::value_t::number_integer},
    {"winCounter", json::value_t::number_integer},
};

// rematchPuzzle is absent on purpose: a player node that still carries it fails expect_types as an
// unexpected key.
const Types k_player_types = {
    {"uid", json::value_t::string},
    {"puzzle", json::value_t::string},
    {"progress", json::value_t::string},
    {"time", json::value_t::number_integer},
    {"status", json::value_t::number_integer},
    {"name", json::value_t::string},
    {"photo", json::value_t::string},
    {"trophy", json::value_t::number_integer},
};

// The config and the session's profile get different values for the same things, so each
// expectation shows its source: coin must come out as the config's 700 and not the profile's
// 12345, and winCounter as 0 and not 9.
TEST(CloudDb, CreateUserWritesANewUsersNodeWhateverTheSessionHeld) {
    Cloud cloud;
    Device d(cloud);
    d.gs.config.initCoin = 700;
    d.gs.config.initTrophy = 30;
    d.gs.config.timeRewardDuration = 8;
    d.gs.profile.nickname = "Ana";
    d.gs.profile.imageUrl = "7";
    d.gs.profile.coin = 12345;
    d.gs.profile.totalPrize = 99;
    d.gs.profile.gameString = "1_4|x";
    d.gs.profile.winCounter = 9;
    d.gs.profile.timestamp = 5000;
    d.gs.profile.totalWinString = "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

    auto written = d.wait(net::k_db_write, create_user(d.gs));
    ASSERT_TRUE(written.ok) << written.field("error");
    const json node = cloud.admin_get("users/" + d.uid());
    expect_types(node, {{"profile", json::value_t::object}, {"match", json::value_t::string}},
                 "user node");
    EXPECT_EQ(node["match"], "");
    const json& p = node["profile"];
    expect_types(p, k_profile_types, "new profile");
    EXPECT_EQ(p["timestamp"], 1'700'000'000'000) << "a whole second of the clock";
    // timeRewardDuration counts hours: 8 * 3600 * 1000 is 28'800'000 ms, so the first reward falls
    // due at 1'700'028'800'000.
    EXPECT_EQ(p["nextReward"], 1'700'000'000'000 + 8 * 3600 * 1000);
    EXPECT_EQ(p["nickname"], "Ana");
    // Of the two fields that present the player, the nickname is carried over from the session but
    // the picture "7" is not.
    EXPECT_EQ(p["imageUrl"], "");
    EXPECT_EQ(p["coin"], 700);
    EXPECT_EQ(p["trophy"], 30);
    EXPECT_EQ(p["prize"], 0);
    EXPECT_EQ(p["games"], "");
    EXPECT_EQ(p["winCounter"], 0);
    EXPECT_EQ(p["totalWin"], "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(d.gs.profile.timestamp, 5000) << "create_user leaves the session's timestamp";
    EXPECT_EQ(d.gs.profile.coin, 12345);

    // The existence test of sign-in sees the user now; another uid is missing.
    EXPECT_TRUE(d.wait(net::k_db_exists, user_exists(d.gs, d.uid())).ok);
}

// create_user runs first so that the user node with its match key already exists; the last check
// of the test can then tell a write of the profile alone from one that replaces the whole user.
TEST(CloudDb, UpdateUserStampsTheSessionAndReplacesTheProfile) {
    Cloud cloud;
    Device d(cloud);
    ASSERT_TRUE(d.wait(net::k_db_write, create_user(d.gs)).ok);
    // The clock starts at 1'700'000'000'000 ms, so 90 seconds more gives the 1'700'000'090'000
    // expected in both the session and the cloud.
    d.clock.advance_seconds(90);
    d.gs.profile.nickname = "Bo \"the\" one";  // 12 characters, as names are
    d.gs.profile.imageUrl = "https://pictures.example/bo.png";
    d.gs.profile.coin = 4321;
    d.gs.profile.trophy = 17;
    // Some fields are stored under other names than the session's: totalPrize goes to "prize",
    // gameString to "games" and nextRewardTime to "nextReward".
    d.gs.profile.totalPrize = 150;
    d.gs.profile.weeklyPrize = 150;
    d.gs.profile.weeklyTrophy = 3;
    d.gs.profile.gameString = "1_4|abc,2_6|def";
    // This time is already in milliseconds and must arrive unchanged, unlike the timestamp, which
    // update_user sets itself.
    d.gs.profile.nextRewardTime = 1'700'000'500'000;
    d.gs.profile.winCounter = 22;

    auto written = d.wait(net::k_db_write, update_user(d.gs));
    ASSERT_TRUE(written.ok) << written.field("error");
    // Here the writer changes the session as well as the cloud; create_user leaves the session's
    // timestamp alone.
    EXPECT_EQ(d.gs.profile.timestamp, 1'700'000'090'000);

    // Read back by the player's own client, as the sign-in of another device would.
    auto read = d.wait(net::k_db_read, d.client->read(profile_path(d.uid())));
    ASSERT_TRUE(read.ok);
    const json p = json::parse(read.data);
    expect_types(p, k_profile_types, "updated profile");
    EXPECT_EQ(p["timestamp"], 1'700'000'090'000);
    // The quotes have to survive being escaped on the way out and parsed again on the way back.
    EXPECT_EQ(p["nickname"], "Bo \"the\" one");
    EXPECT_EQ(p["imageUrl"], "https://pictures.example/bo.png");
    EXPECT_EQ(p["coin"], 4321);
    EXPECT_EQ(p["trophy"], 17);
    EXPECT_EQ(p["prize"], 150);
    EXPECT_EQ(p["weeklyPrize"], 150);
    EXPECT_EQ(p["weeklyTrophy"], 3);
    EXPECT_EQ(p["games"], "1_4|abc,2_6|def");
    EXPECT_EQ(p["nextReward"], 1'700'000'500'000);
    EXPECT_EQ(p["winCounter"], 22);
    EXPECT_EQ(cloud.admin_get("users/" + d.uid() + "/match"), "") << "only the profile changes";
}

// Two players of one game: the host's uid is in the game id, as the matchmaker makes it.
struct Match {
    // Both devices are built before the body runs, because the game id and the two player nodes
    // need their uids. The category also has its default value by then, although it is declared
    // further down.
    explicit Match(Cloud& c) : cloud(c), host(c), guest(c) {
        gameId = host.uid() + "1700000000";
        // The seeded player nodes hold five of the eight keys in k_player_types. The name, photo
        // and trophy that a test finds later must therefore come from update_p1.
        cloud.admin_put(game_path(category, gameId), {{"id", gameId},
                                                      {"type", 1},
                                                      {"color", 4},
                                                      {"status", 1},
                                                      {"expiry", 1'800'000'000'000},
                                                      {"rematch", 0},
                                                      {"p1",
                                                       {{"uid", host.uid()},
                                                        {"puzzle", "0123"},
                                                        {"progress", ""},
                                                        {"time", 0},
                                                        {"status", 0}}},
                                                      {"p2",
                                                       {{"uid", guest.uid()},
                                                        {"puzzle", "0123"},
                                                        {"progress", ""},
                                                        {"time", 0},
                                                        {"status", 0}}}});
    }
    // Gives the full path of something inside this game's node, so path("p1/uid") ends in the game
    // id followed by /p1/uid.
    std::string path(const std::string& below) const {
        return game_path(category, gameId) + "/" + below;
    }
    // Held by reference: the Cloud has to be declared before the Match and outlive it, as the
    // tests here do.
    Cloud& cloud;
    Device host;
    Device guest;
    std::string category = "1_4";
    std::string gameId;
};

// The same steps run for the host and then the guest. Each device puts its own uid in session.p1,
// yet the host's node must land under p1 and the guest's under p2.
TEST(CloudDb, UpdateP1WritesEachPlayerUnderItsOwnKeyAndReplacesTheWholeNode) {
    Cloud cloud;
    Match m(cloud);
    struct Case {
        // A pointer, so that the loop's copy of the Case still changes the session of the real
        // device.
        Device* device;
        const char* key;
    };
    for (Case c : {Case{&m.host, "p1"}, Case{&m.guest, "p2"}}) {
        SCOPED_TRACE(c.key);
        Device& d = *c.device;
        d.gs.session.p1 = d.uid();
        // This is the puzzle the game was seeded with; the cloud refuses a player node whose code
        // differs from it.
        d.gs.session.own.code = "0123";
        d.gs.session.own.progress = "3,2,1,0";
        d.gs.session.own.time = 75;
        // The state is stored as a number: playing must read back as 1 in "status", and quit, set
        // further down, as 7.
        d.gs.session.own.state = core::SideState::playing;
        d.gs.profile.nickname = "Player";
        d.gs.profile.imageUrl = "3";
        d.gs.profile.trophy = 41;
        auto w = d.wait(net::k_db_write,
                        update_p1(d.gs, k_games_root, m.category, m.gameId, own_side(d.gs)));
        ASSERT_TRUE(w.ok) << w.field("error");
        const json node = cloud.admin_get(m.path(c.key));
        expect_types(node, k_player_types, "player node");
        EXPECT_EQ(node["uid"], d.uid());
        EXPECT_EQ(node["puzzle"], "0123");
        EXPECT_EQ(node["progress"], "3,2,1,0");
        EXPECT_EQ(node["time"], 75);
        EXPECT_EQ(node["status"], 1);
        EXPECT_EQ(node["name"], "Player");
        EXPECT_EQ(node["photo"], "3");
        EXPECT_EQ(node["trophy"], 41);

        // A rematch request rides on the node until the next update_p1 replaces it.
        auto r = d.wait(net::k_db_write, trigger_rematch(d.gs, m.category, m.gameId, d.uid(), "1"));
        ASSERT_TRUE(r.ok) << r.field("error");
        // The request is a key of its own below the player node, added beside the eight keys that
        // update_p1 wrote.
        EXPECT_EQ(cloud.admin_get(m.path(std::string(c.key) + "/rematchPuzzle")), "1");
        d.gs.session.own.state = core::SideState::quit;
        ASSERT_TRUE(d.wait(net::k_db_write,
                           update_p1(d.gs, k_games_root, m.category, m.gameId, own_side(d.gs)))
                        .ok);
        const json again = cloud.admin_get(m.path(c.key));
        // The table has no rematchPuzzle, so this passes when the second write replaced the node
        // and fails if it merged into it.
        expect_types(again, k_player_types, "replaced player node");
        EXPECT_EQ(again["status"], 7);
    }
    EXPECT_EQ(cloud.admin_get(m.path("p1/uid")), m.host.uid()) << "the guest left p1 alone";
}

// One "winner" node serves both players, so the guest's view has to be turned round before it is
// written, while the host's goes in as it is.
TEST(CloudDb, UpdateWinnerWritesTheHostsViewOfTheOutcome) {
    Cloud cloud;
    Match m(cloud);
    struct Case {
        bool host;
        int outcome;  // the writer's own view
        const char* written;
    };
    // For the guest 1 and 2 change places, so its 1 is stored as "2". A 0 reads the same from both
    // sides, and a value outside 0 to 2, such as 5 or -3, is stored as "-1".
    const Case cases[] = {
        {true, 1, "1"},  {true, 2, "2"},  {true, 0, "0"},  {true, 5, "-1"},
        {false, 1, "2"}, {false, 2, "1"}, {false, 0, "0"}, {false, -3, "-1"},
    };
    for (const Case& c : cases) {
        Device& d = c.host ? m.host : m.guest;
        SCOPED_TRACE(std::string(c.host ? "host" : "client") + " outcome " +
                     std::to_string(c.outcome));
        auto w = d.wait(net::k_db_write, update_winner(d.gs, k_games_root, m.category, m.gameId,
                                                       d.uid(), c.outcome));
        ASSERT_TRUE(w.ok) << w.field("error");
        const json winner = cloud.admin_get(m.path("winner"));
        ASSERT_TRUE(winner.is_string());
        // The text is the outcome, an underscore and the writer's uid. The eight cases share one
        // node but expect eight different texts, so a write that changed nothing would show up as
        // the value of the case before.
        EXPECT_EQ(winner, std::string(c.written) + "_" + d.uid());
    }
}

// Single reads come first, then two live watches. The guest's writes are the stimulus: one that
// both watches must report and, after the listeners are removed, one that must bring no event.
TEST(CloudDb, ReadersDeliverTheirNodesAndRemovingListenersEndsEveryWatch) {
    Cloud cloud;
    Match m(cloud);
    Device& d = m.host;

    auto single = d.wait(net::k_db_read, get_game_details_for_single(d.gs, m.category, m.gameId));
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.path, game_path(m.category, m.gameId));
    EXPECT_EQ(json::parse(single.data)["expiry"], 1'800'000'000'000);

    EXPECT_TRUE(d.wait(net::k_db_exists, game_exists(d.gs, m.category, m.gameId)).ok);
    // For the existence and read kinds a missing node arrives as a result with ok false, so the
    // wait still ends.
    EXPECT_FALSE(d.wait(net::k_db_exists, game_exists(d.gs, m.category, "nosuchgame")).ok);
    // No copy has been put under ended_games yet. The same call succeeds below once the copy names
    // this player.
    EXPECT_FALSE(d.wait(net::k_db_read, get_ended_game(d.gs, m.gameId)).ok);
    // An ended game is readable by its two players only, as the copy of the game node says.
    cloud.admin_put(
        ended_game_path(m.gameId),
        {{"winner", 2}, {"p1", {{"uid", m.host.uid()}}}, {"p2", {{"uid", m.guest.uid()}}}});
    auto ended = d.wait(net::k_db_read, get_ended_game(d.gs, m.gameId));
    EXPECT_TRUE(ended.ok);
    EXPECT_EQ(ended.path, "ended_games/" + m.gameId);

    // The host watches the guest's side, and the whole game node.
    const net::RequestId p2 = get_p2(d.gs, m.category, m.gameId, m.guest.uid());
    const net::RequestId game = get_game_details(d.gs, m.category, m.gameId);
    // A watch first delivers the node as it stands, here the seeded p2, before any change is made.
    auto first_p2 = d.wait(net::k_db_watch, p2);
    EXPECT_EQ(first_p2.path, m.path("p2"));
    EXPECT_EQ(json::parse(first_p2.data)["uid"], m.guest.uid());
    // The second watch must have delivered its first state too, so that both are live before the
    // guest writes.
    d.wait(net::k_db_watch, game);

    m.guest.gs.session.p1 = m.guest.uid();
    m.guest.gs.session.own.code = "0123";  // the cloud refuses a changed code
    m.guest.gs.session.own.progress = "0,0,0,0";
    ASSERT_TRUE(m.guest
                    .wait(net::k_db_write, update_p1(m.guest.gs, k_games_root, m.category, m.gameId,
                                                     own_side(m.guest.gs)))
                    .ok);
    // Both watches report with the same kind, so events are told apart by request id. With `whole`
    // set the event holds the entire game and the guest's side is taken from its p2. All recorded
    // events are searched, since the first ones still carry the seeded empty progress and do not
    // match.
    auto progress_of = [&](net::RequestId id, bool whole) {
        for (const auto& r : d.sink.of_kind(net::k_db_watch)) {
            if (r.request != id) continue;
            const json node = json::parse(r.data);
            const json& side = whole ? node["p2"] : node;
            if (side.value("progress", "") == "0,0,0,0") return true;
        }
        return false;
    };
    // The two watches are pumped together, because nothing here fixes which of them reports the
    // write first.
    ASSERT_TRUE(d.pump_until([&] { return progress_of(p2, false) && progress_of(game, true); }));

    remove_all_listeners(d.gs);
    EXPECT_EQ(d.client->watch_count(), 0u);
    // Drops the events recorded while the watches were live, so that the count at the end covers
    // just the time after the removal.
    d.sink.clear();
    // The progress differs from the previous write, so a watch that was still live would have a
    // change to report.
    m.guest.gs.session.own.progress = "0,0,0,0:1,1,1,1";
    ASSERT_TRUE(m.guest
                    .wait(net::k_db_write, update_p1(m.guest.gs, k_games_root, m.category, m.gameId,
                                                     own_side(m.guest.gs)))
                    .ok);
    // The guest's write is acknowledged after it reached the tree; a live watch would have
    // had its event queued by then. One more round trip of the host's own proves the quiet.
    d.wait(net::k_db_read, get_ended_game(d.gs, m.gameId));
    EXPECT_EQ(d.sink.count(net::k_db_watch), 0u) << "a watch outlived remove_all_listeners";
}

// The calls give the test no request to wait for, so it polls the events the cloud has stored and
// then checks their order, names and types.
TEST(CloudDb, AnalyticsEventsReachTheCloudWithTheirTypes) {
    Cloud cloud;
    Device d(cloud);
    log_game(d.gs, "0_4", 0);
    log_game(d.gs, "1_6", 1);
    log_gameResult(d.gs, "0_5", 7, 125);
    // The second form takes guess and time as text; below they must have the same integer type as
    // the numbers in the call above.
    log_gameResult(d.gs, "2_8", "12", "3601");
    std::vector<std::pair<std::string, json>> events;
    ASSERT_TRUE(d.pump_until([&] {
        events = cloud.events();
        // Uses "at least" so that surplus events end the wait as well; the exact count after it
        // then catches them.
        return events.size() >= 4;
    })) << "the cloud stored "
        << events.size() << " events";
    ASSERT_EQ(events.size(), 4u);

    EXPECT_EQ(events[0].first, "game");
    expect_types(events[0].second,
                 {{"category", json::value_t::string}, {"rematch", json::value_t::number_float}},
                 "game");
    EXPECT_EQ(events[0].second["category"], "0_4");
    // The rematch flag is passed as the integer 1 but stored as a floating-point number, which is
    // why the table above asks for number_float.
    EXPECT_EQ(events[1].second["rematch"], 1.0);
    for (int i : {2, 3}) {
        EXPECT_EQ(events[static_cast<std::size_t>(i)].first, "gameResult");
        expect_types(events[static_cast<std::size_t>(i)].second,
                     {{"category", json::value_t::string},
                      {"guess", json::value_t::number_integer},
                      {"time", json::value_t::number_integer}},
                     "gameResult");
    }
    EXPECT_EQ(events[2].second["guess"], 7);
    EXPECT_EQ(events[2].second["time"], 125);
    EXPECT_EQ(events[3].second["category"], "2_8");
    EXPECT_EQ(events[3].second["guess"], 12) << "decimal text is logged as a whole number";
    EXPECT_EQ(events[3].second["time"], 3601);
}

// Request id 0 means that nothing was sent. It is expected first without a cloud client, then with
// a working one whose path parts are empty or contain a slash.
TEST(CloudDb, APathPartThatIsNotOneKeySendsNothing) {
    GameState gs;
    core::FakeClock clock(1000);
    gs.clock = &clock;
    // No cloud client: every call is a no-op that says so by its id.
    EXPECT_EQ(update_user(gs), 0u);
    Cloud cloud;
    Device d(cloud);
    struct Case {
        const char* what;
        // Wrapped in a function so that each call is made inside the loop, where a failure can be
        // labelled with its case.
        std::function<net::RequestId()> call;
    };
    // A slash inside a part would add segments to the path: "a/../../users/x" is meant as one game
    // id but spells a route out of the game's node. An empty part would leave a segment with no
    // key.
    const Case cases[] = {
        {"empty game id", [&] { return get_game_details(d.gs, "1_4", ""); }},
        {"slash in game id",
         [&] { return update_winner(d.gs, k_games_root, "1_4", "a/../../users/x", d.uid(), 1); }},
        {"slash in category", [&] { return get_game_details_for_single(d.gs, "1_4/x", "g"); }},
        {"empty uid", [&] { return get_p2(d.gs, "1_4", "g", ""); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), 0u) << c.what;
}

}  // namespace
}  // namespace tavrik::online
