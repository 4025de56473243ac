// The winner texts and the games touched found in the events of a watch on games/, at every
// depth a write can have.
#include "server/match/winner_watch.h"

#include <gtest/gtest.h>

namespace tavrik::server::match {
namespace {

using Json = nlohmann::json;

// Runs hand-made tree events through winner_texts and changed_games and compares the results with
// exact lists. One change appears at several depths: at the leaf, inside the game node, inside its
// category, from the root, and as a patch whose keys are themselves paths. The two tests share no
// state. Since the results are compared as vectors, the order of the entries counts as well as
// their content.
TEST(WinnerTextsTest, EveryShapeOfWriteYieldsTheTextsItWrites) {
    struct Case {
        const char* name;
        TreeEvent event;
        std::vector<WinnerText> expected;
    };
    // The first two fields come from the path "/1_4/g/winner" and the third is the value written
    // there, however deep in the payload that value lies.
    const WinnerText g1{"1_4", "g", "1_a"};
    const Case cases[] = {
        {"the text itself", {"put", "/1_4/g/winner", "1_a"}, {g1}},
        {"a whole game node",
         {"put", "/1_4/g", Json{{"winner", "1_a"}, {"p1", {{"uid", "a"}}}}},
         {g1}},
        {"a category",
         {"put", "/1_4", Json{{"g", {{"winner", "1_a"}}}, {"h", {{"p1", Json::object()}}}}},
         {g1}},
        {"the first event of the watch",
         {"put", "/", Json{{"1_4", {{"g", {{"winner", "1_a"}}}}}}},
         {g1}},
        {"a multi-path patch",
         {"patch", "/", Json{{"1_4/g/winner", "1_a"}, {"1_4/h/p1/status", 2}}},
         {g1}},
        {"a patch of the game node",
         {"patch", "/1_4/g", Json{{"winner", "1_a"}, {"decidedAt", 5}}},
         {g1}},
        {"a deletion", {"put", "/1_4/g/winner", nullptr}, {}},
        {"a text that is not the game's", {"put", "/1_4/g/p1/winner", "1_a"}, {}},
        {"not a string", {"put", "/1_4/g/winner", 5}, {}},
        {"a keep-alive", {"keep-alive", "", nullptr}, {}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure; EXPECT rather than ASSERT then lets the remaining rows run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(winner_texts(c.event), c.expected) << c.event.path << " " << c.event.data;
    }
}

TEST(ChangedGamesTest, EveryShapeOfWriteNamesTheGamesItTouches) {
    struct Case {
        const char* name;
        TreeEvent event;
        std::vector<GameKey> games;
        // True for a put at the root, where the event replaces everything and the list of games
        // stays empty. A patch at the root still names its games.
        bool whole = false;
    };
    const GameKey g{"1_4", "g"}, h{"1_4", "h"}, k{"2_5", "k"};
    // The multi-path patch writes to game g twice, through "winner" and "p2", yet g is expected
    // once.
    const Case cases[] = {
        {"a field deep in a side", {"put", "/1_4/g/p1/progress", "0,1,2,3"}, {g}},
        {"a game node", {"put", "/1_4/g", Json{{"p1", Json::object()}}}, {g}},
        {"a game deleted", {"put", "/1_4/g", nullptr}, {g}},
        {"a category", {"put", "/1_4", Json{{"g", Json::object()}, {"h", 1}}}, {g, h}},
        {"a multi-path patch at the root",
         {"patch", "/", Json{{"1_4/g/winner", "1_a"}, {"2_5/k", nullptr}, {"1_4/g/p2", 5}}},
         {g, k}},
        {"a patch of categories", {"patch", "/", Json{{"1_4", Json{{"h", Json::object()}}}}}, {h}},
        {"a patch of a game node", {"patch", "/1_4/g", Json{{"decidedAt", 5}}}, {g}},
        {"a category deleted: its games go when next read", {"put", "/1_4", nullptr}, {}},
        {"the first event of the watch",
         {"put", "/", Json{{"1_4", {{"g", Json::object()}}}}},
         {},
         true},
        {"games/ deleted whole", {"put", "/", nullptr}, {}, true},
        {"a keep-alive", {"keep-alive", "", nullptr}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GameChanges changes = changed_games(c.event);
        EXPECT_EQ(changes.games, c.games) << c.event.path << " " << c.event.data;
        EXPECT_EQ(changes.whole, c.whole);
    }
}

}  // namespace
}  // namespace tavrik::server::match
