// Opponents' news through the screens: an opponent who joins, makes a guess or finishes is told
// once, in a system message, on the menu, on the game screen and over a dialog; the line for
// each kind of change comes from the two stored copies of the game.
#include "online/rival_news.h"

#include <gtest/gtest.h>

#include "core/session.h"
#include "engine/toast.h"
#include "screens/flow_test_fixture.h"
#include "ui/dialogs.h"

namespace tavrik::screens {
namespace {

using testing::FlowFixture;
using testing::k_now;

constexpr std::int64_t k_hour = 3'600'000;

TEST(RivalNewsLine, TheNewestThingTheOpponentDid) {
    struct Case {
        const char* what;
        const char *p2_before, *progress_before;
        int status_before;
        const char *p2_after, *progress_after;
        int status_after;
        const char* line;
    };
    const Case cases[] = {
        {"joined", "", "", 0, "you", "", 0, "Rosa joined your game"},
        {"joined and guessed at once", "", "", 0, "you", "1,1,1,1", 1, "Rosa made guess 1"},
        {"a guess", "you", "1,1,1,1", 1, "you", "1,1,1,1:2,2,2,2", 1, "Rosa made guess 2"},
        {"broke the code", "you", "1,1,1,1", 1, "you", "1,1,1,1:0,1,2,3", 2,
         "Rosa broke the code in 2 guesses"},
        {"ran out", "you", "1,1,1,1", 1, "you", "1,1,1,1", 6, "Rosa ran out of guesses"},
        {"quit", "you", "1,1,1,1", 1, "you", "1,1,1,1", 7, "Rosa quit the game"},
        {"nothing new", "you", "1,1,1,1", 1, "you", "1,1,1,1", 1, ""},
        {"nobody yet", "", "", 0, "", "", 0, ""},
        {"finished before", "you", "1,1,1,1", 2, "you", "1,1,1,1", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::GameRecord before, after;
        before.p2 = c.p2_before;
        before.progress2 = c.progress_before;
        before.status2 = core::FieldValue::from_number(c.status_before);
        after.p2 = c.p2_after;
        after.progress2 = c.progress_after;
        after.status2 = core::FieldValue::from_number(c.status_after);
        after.oppName = "Rosa";
        EXPECT_EQ(online::rival_news(before, after), c.line);
    }
}

struct RivalNewsTest : FlowFixture {
    RivalNewsTest() {
        storage::SavedGame g = waiting("duel", 1, 4, k_now + 24 * k_hour);
        g.status1 = 1;
        g.puzzle1 = "0,1,2,3";
        store_paid(g);
    }
    // The game node as the cloud holds it, the opponent's side with `theirs` rows.
    void cloud_has(const std::string& theirs, int their_status = -1) {
        const int status = their_status >= 0 ? their_status : theirs.empty() ? 0 : 1;
        run->cloud.set_node(path, R"({"expiry":)" + std::to_string(k_now + 24 * k_hour) +
                                      R"(,"rematch":0,"p1":{"uid":"me","puzzle":"0,1,2,3",)"
                                      R"("progress":"","time":0,"status":1},)"
                                      R"("p2":{"uid":"you","name":"Rosa","puzzle":"1,2,3,4",)"
                                      R"("progress":")" +
                                      theirs + R"(","time":30,"status":)" + std::to_string(status) +
                                      "}}");
    }
    const engine::Toast* toast() { return rt().find_first<engine::Toast>(); }
    std::string toast_text() { return toast() ? toast()->text() : ""; }
    // Waits out the toast on screen, so the next one is a new one.
    void toast_gone() { frames(engine::Toast::k_frames + 2); }

    const std::string path = "games/1_4/duel";
};

TEST_F(RivalNewsTest, OnTheMenuEachThingTheOpponentDoesIsToldOnce) {
    open("menu");
    EXPECT_EQ(toast(), nullptr);
    cloud_has("");
    frames(5);
    EXPECT_EQ(toast_text(), "Rosa joined your game");
    toast_gone();
    cloud_has("");  // the same node again
    frames(5);
    EXPECT_EQ(toast(), nullptr) << "told once";
    cloud_has("5,5,5,5");
    frames(5);
    EXPECT_EQ(toast_text(), "Rosa made guess 1");
    toast_gone();
    // Another screen that watches the games does not tell it again.
    open("profile", 5);
    open("menu", 5);
    EXPECT_EQ(toast(), nullptr);
    cloud_has("5,5,5,5:1,2,3,4", 2);
    frames(5);
    EXPECT_EQ(toast_text(), "Rosa broke the code in 2 guesses");
}

TEST_F(RivalNewsTest, OverADialogTheNewsIsShownInFrontOfIt) {
    open("menu");
    ui::raise_message(rt(), "Hello", ui::INFO_MESSAGE);
    frames(40);
    cloud_has("5,5,5,5");
    frames(5);
    ASSERT_EQ(toast_text(), "Rosa made guess 1");
    for (const auto* d : rt().find_all<ui::MessageDialog>()) EXPECT_LT(toast()->depth, d->depth);
    EXPECT_EQ(rt().count("message_dialog"), 1) << "the dialog stays";
}

TEST_F(RivalNewsTest, OnTheGameScreenOfAnotherGameTheNewsIsToldToo) {
    store(classic("solo"));
    ASSERT_EQ(core::load_game(gs().session, gs().games.data, "solo", core::k_side_both, clock).code,
              core::k_load_loaded);
    open("game");
    cloud_has("5,5,5,5");
    frames(5);
    EXPECT_EQ(toast_text(), "Rosa made guess 1");
    toast_gone();
    cloud_has("5,5,5,5");
    frames(5);
    EXPECT_EQ(toast(), nullptr) << "told once";
}

}  // namespace
}  // namespace tavrik::screens
