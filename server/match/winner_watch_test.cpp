// The winner texts found in the events of a watch on games/, at every depth a write can have.
#include "server/match/winner_watch.h"

#include <gtest/gtest.h>

namespace tavrik::server::match {
namespace {

using Json = nlohmann::json;

// Feeds hand-built events to winner_texts() and compares the returned list with the expected one,
// without opening a watch. Six cases write the same text at different depths, as nested data or as
// a key with slashes, and must each give the single entry g1. The rest must give an empty list: a
// null or a number at the right path, a winner key one level too deep, and an event that is
// neither a put nor a patch.
TEST(WinnerTextsTest, EveryShapeOfWriteYieldsTheTextsItWrites) {
    struct Case {
        const char* name;
        TreeEvent event;
        std::vector<WinnerText> expected;
    };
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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(winner_texts(c.event), c.expected) << c.event.path << " " << c.event.data;
    }
}

}  // namespace
}  // namespace tavrik::server::match
