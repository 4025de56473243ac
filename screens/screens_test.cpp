// The screens: the screen table's back routes walked through the runtime, the statistics
// rows, the picture rule and slot, the name rules, and a layout check of every screen on a
// tall and a wide display.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <variant>

#include "engine/text_layout.h"
#include "net/kinds.h"
#include "screens/avatar_art.h"
#include "screens/info_screens.h"
#include "screens/layout_check.h"
#include "screens/name_dialog.h"
#include "screens/navigation.h"
#include "screens/player.h"
#include "screens/profile_screen.h"
#include "screens/screens_test_fixture.h"

namespace tavrik::screens {
namespace {

using testing::check_layout;
using testing::Device;
using testing::Display;
using testing::ScreensFixture;

TEST(Navigation, BackRoutesFollowTheScreenTable) {
    struct Case {
        std::string screen;
        std::optional<BackRoute> button, key;
    };
    // The screen-history codes by their numbers, as the game has always written them.
    const std::vector<Case> table = {
        {"init", std::nullopt, std::nullopt},
        {"loading", std::nullopt, std::nullopt},
        {"menu", std::nullopt, BackRoute{"", std::nullopt, false, true}},
        {"select_game", BackRoute{"menu"}, std::nullopt},
        {"select_challenge", BackRoute{"select_game", PrevRoom{7}}, std::nullopt},
        {"game_list", BackRoute{"menu"}, std::nullopt},
        {"game", BackRoute{"menu"}, std::nullopt},
        {"set_color", BackRoute{"menu"}, std::nullopt},
        {"game_matching", std::nullopt, std::nullopt},
        {"profile", BackRoute{"menu", PrevRoom{14}}, std::nullopt},
        {"settings", BackRoute{"menu", PrevRoom{10}, true}, BackRoute{"menu", PrevRoom{10}, true}},
        {"info", BackRoute{"menu", PrevRoom{12}}, BackRoute{"menu", PrevRoom{11}}},
        {"credit", BackRoute{"info"}, BackRoute{"info"}},
        {"tutorial", BackRoute{"info"}, BackRoute{"menu", PrevRoom{10}, true}},
    };
    // Button and key are looked up apart because they can differ: on info the button writes code
    // 12 and the key 11, and profile has a button route but no key route. An empty optional means
    // no route at all, while the menu's key has a route with no screen, since it ends the app.
    // Whole routes are compared, so a code that should be absent is checked too.
    for (const Case& c : table) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(back_button_route(c.screen), c.button);
        EXPECT_EQ(back_key_route(c.screen), c.key);
    }
}

// The info buttons share one name, so a press by name could not choose among them; the index does.
// False means that no button has this index, which the caller turns into a failed test.
bool tap_info_button(Device& d, int index) {
    for (InfoButton* b : d.rt.find_all<InfoButton>()) {
        if (b->index != index) continue;
        d.tap(b->x, b->y);  // may change the screen: nothing of it is touched after
        return true;
    }
    return false;
}

// Walks from the menu through every screen of this part of the game and back, by the back
// button and by the back key, checking where each lands and the screen-history code.
TEST_F(ScreensFixture, EveryScreenAndItsWayBack) {
    Device& d = first_start();
    struct Step {
        std::string how;  // "press NAME", "key", "press info_button N"
        std::string screen;
        PrevRoom prevRoom;
    };
    using enum PrevRoom;
    // The steps form one chain, each starting from the screen and code the last one left. Opening
    // settings writes no code, so the first step still shows start_up and the third still shows
    // settings from the way back. Opening info does write one. The key on profile is expected to
    // change nothing, and leaving the tutorial by key gives settings, the code 10 of the table
    // above.
    const std::vector<Step> walk = {
        {"press settings_option", "settings", start_up},
        {"press back_button", "menu", settings},
        {"press settings_option", "settings", settings},
        {"key", "menu", settings},
        {"press info_option", "info", info},
        {"press back_button", "menu", info_back_button},
        {"press info_option", "info", info},
        {"key", "menu", info},
        {"press info_option", "info", info},
        {"info 3", "credit", info},
        {"press back_button", "info", info},
        {"info 3", "credit", info},
        {"key", "info", info},
        {"info 2", "tutorial", info},
        {"press back_button", "info", info},
        {"info 2", "tutorial", info},
        {"key", "menu", settings},
        {"press player", "profile", settings},
        {"key", "profile", settings},
        {"press back_button", "menu", profile},
    };
    for (const Step& s : walk) {
        SCOPED_TRACE(s.how + " from " + d.rt.screen());
        d.frames(40);  // every pop-in done
        if (s.how == "key") {
            d.key(engine::Key::back);
        } else if (s.how.rfind("info ", 0) == 0) {
            // The number follows the five characters of "info ", so "info 3" gives index 3; below,
            // "press " takes six.
            const int index = std::stoi(s.how.substr(5));
            ASSERT_TRUE(tap_info_button(d, index));
        } else {
            ASSERT_TRUE(d.press(s.how.substr(6)));
        }
        // One step lets the screen change take effect before the screen and the code are read.
        d.step();
        EXPECT_EQ(d.rt.screen(), s.screen);
        EXPECT_EQ(d.state.screens.prevRoom, s.prevRoom);
    }
    // The info screen's outside addresses go through the device, and the menu's back key
    // ends the app.
    ASSERT_TRUE(d.press("info_option"));
    d.frames(40);
    // Button 4 hands its address to the device and leaves the screen as it is, so the back press
    // that follows still starts from info.
    for (engine::Element* e : d.rt.live_elements())
        if (e->name() == "info_button" && static_cast<InfoButton*>(e)->index == 4)
            d.tap(e->x, e->y);
    EXPECT_NE(d.system.last_url.find("privacy"), std::string::npos);
    ASSERT_TRUE(d.press("back_button"));
    d.frames(40);
    // Checked just before the key as well, so that the quit can only come from this press and not
    // from an earlier step of the walk.
    EXPECT_FALSE(d.system.quit_requested);
    d.key(engine::Key::back);
    EXPECT_TRUE(d.system.quit_requested);
}

TEST_F(ScreensFixture, TheSoundRowClicksOnlyWhenTurningSoundOffAndIsKeptOnLeaving) {
    Device& d = first_start();
    d.frames(40);
    ASSERT_TRUE(d.press("settings_option"));
    d.frames(40);
    // Opening the settings screen may have made sounds of its own; clearing them leaves only the
    // row's clicks to be counted.
    d.audio.played.clear();
    ASSERT_TRUE(d.press("settings_icon"));
    EXPECT_EQ(d.state.settings.sound, 0);
    EXPECT_EQ(d.audio.played.size(), 1u);
    ASSERT_TRUE(d.press("settings_icon"));
    EXPECT_EQ(d.state.settings.sound, 1);
    EXPECT_EQ(d.audio.played.size(), 1u);  // no click while sound was off
    // A third press leaves sound off. The row started at on, so a 0 after the next boot must have
    // been read from storage and cannot be the starting value.
    ASSERT_TRUE(d.press("settings_icon"));
    d.key(engine::Key::back);  // leaving by the back key writes the setting too
    Device& again = boot(false);
    ASSERT_TRUE(again.until_screen("menu"));
    EXPECT_EQ(again.state.settings.sound, 0);
}

TEST(Statistics, RowsShowGamesAveragesAndWinPercentages) {
    storage::Profile p;
    // Common (type 1), 5 pegs (c = 6): 4 started, 3 completed with 7 + 8 + 9 guesses, 2 won.
    p.totalGameArray[6] = 4;
    // The two figures divide by different counts. The average takes completed games, 24 / 3 = 8.0,
    // where started games would give 6.0. The win percentage takes started games, 2 / 4 = 50.0,
    // where completed ones would give 66.7.
    p.totalCompletedArray[6] = 3;
    p.totalGuessArray[6] = 24;
    p.totalWinArray[6] = 2;
    struct Case {
        int type, row;
        StatsRow expected;
    };
    // Rows come in fours: heading, total, average, wins. Rows 4 to 7 are thus the second group, 5
    // colours, and 16 to 19 the fifth, 8 colours. Type 0 still shows 0 and dashes in rows where
    // type 1 has figures, so the types do not share slots, and with no games a dash stands in for
    // a division by zero.
    const std::vector<Case> table = {
        {1, 4, {"5-Color Challenge", "", true}},
        {1, 5, {"Total Games", "4"}},
        {1, 6, {"Average Guesses", " 8.0"}},
        {1, 7, {"Win Percentage", " 50.0"}},
        {0, 5, {"Total Games", "0"}},
        {0, 6, {"Average Guesses", "-"}},
        {0, 7, {"Win Percentage", "-"}},
        {2, 19, {"Win Percentage", "-"}},
        {2, 16, {"8-Color Challenge", "", true}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " row " + std::to_string(c.row));
        EXPECT_EQ(stats_row(p, c.type, c.row), c.expected);
    }
    p.totalGameArray[0] = 3;
    p.totalWinArray[0] = 3;
    // Slot 0 serves type 0, rows 0 to 3, and 3 wins of 3 give 100.0. This fills the column that "
    // 50.0" pads with a space, so percentages line up at their decimal point.
    EXPECT_EQ(stats_row(p, 0, 3).right, "100.0");
}

TEST(PictureRule, TextNamesDefaultAvatarOrAddress) {
    using K = PictureRef::Kind;
    struct Case {
        std::string text;
        PictureRef expected;
    };
    // Text of one or two digits is an avatar number, good from 0 to 15. Other text that short,
    // such as "a1", falls back to the default picture, as does 16. From three characters on the
    // text is taken as an address even when it is all digits, as "123" shows.
    const std::vector<Case> table = {
        {"", {K::default_picture, 0, ""}},
        {"0", {K::builtin, 0, ""}},
        {"7", {K::builtin, 7, ""}},
        {"12", {K::builtin, 12, ""}},
        {"15", {K::builtin, 15, ""}},
        {"16", {K::default_picture, 0, ""}},  // no such avatar
        {"a1", {K::default_picture, 0, ""}},
        {"123", {K::address, 0, "123"}},
        {"http://pics/a.png", {K::address, 0, "http://pics/a.png"}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(picture_of(c.text), c.expected);
    }
}

TEST(NameRules, TypedTextIsCutAndSavedWithACapital) {
    struct Case {
        std::string typed, shown, saved;
    };
    // The limit is 12 characters, not bytes: the accented name keeps 12 characters in 14 bytes,
    // and a cut by bytes would lose its last two letters. Line breaks are dropped, while a lone
    // space stays. The capital is given to a plain letter only; the accented first letter is saved
    // as typed.
    const std::vector<Case> table = {
        {"ann", "ann", "Ann"},
        {" ", " ", " "},
        {"abcdefghijklmnopqrst", "abcdefghijkl", "Abcdefghijkl"},
        {"two\nlines\r", "twolines", "Twolines"},
        {"\xc3\xa9l\xc3\xa9onore dupont", "\xc3\xa9l\xc3\xa9onore dup",
         "\xc3\xa9l\xc3\xa9onore dup"},
        {"Zed", "Zed", "Zed"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(clean_name_input(c.typed), c.shown);
        // The saved name is made from the cleaned text, so the cut and the removed line breaks
        // carry over into what is stored.
        EXPECT_EQ(saved_name(clean_name_input(c.typed)), c.saved);
    }
}

TEST_F(ScreensFixture, APictureAddressKeepsThePreviousPictureUntilItsOwnLoadSucceeds) {
    Device& d = first_start();
    d.state.screens.decode_picture = [](std::string_view bytes) -> std::optional<engine::Image> {
        // This test comes before the one for "png", which would turn "huge" away as undecodable.
        // The point is an image that decodes well, 4000 x 10 pixels in 160,000 bytes, and is still
        // refused for its size.
        if (bytes == "huge") return engine::Image{4000, 10, std::vector<std::uint8_t>(160000, 255)};
        if (bytes.rfind("png", 0) != 0) return std::nullopt;
        return engine::Image{2, 2, std::vector<std::uint8_t>(16, 200)};
    };
    cloud.set_picture("http://pics/good.png", "png-bytes");
    cloud.set_picture("http://pics/broken.png", "not a picture");
    cloud.set_picture("http://pics/huge.png", "huge");
    using K = PictureRef::Kind;
    struct Case {
        std::string url;
        int latency;
        K shown_while_loading, shown_after;
        std::string after_url;
    };
    // The first address has no picture in the cloud, the second has bytes that do not decode, and
    // the third decodes to an image too wide. Each must leave the built-in avatar in place. The
    // good one takes 120 frames, to show that the avatar also stays during a long load.
    const std::vector<Case> table = {
        {"http://pics/missing.png", 30, K::builtin, K::builtin, ""},  // a failed load
        {"http://pics/broken.png", 30, K::builtin, K::builtin, ""},
        {"http://pics/huge.png", 30, K::builtin, K::builtin, ""},
        {"http://pics/good.png", 120, K::builtin, K::address, "http://pics/good.png"},
    };
    d.rt.goto_screen("profile");
    d.frames(3);
    auto* card = d.rt.find_first<PlayerAvatar>();
    ASSERT_NE(card, nullptr);
    for (const Case& c : table) {
        SCOPED_TRACE(c.url);
        // Every case starts again from built-in avatar 3, so a picture left by one case cannot
        // pass for the result of the next.
        d.state.profile.imageUrl = "3";
        card->reload();
        d.frames(2);
        ASSERT_EQ(card->picture().shown().kind, K::builtin);
        cloud.set_latency(c.latency);
        d.state.profile.imageUrl = c.url;
        card->reload();
        d.frames(2);
        // Two frames are far fewer than the shortest latency, 30, so the load must still be under
        // way and the old picture still showing.
        EXPECT_TRUE(card->picture().loading());
        EXPECT_EQ(card->picture().shown().kind, c.shown_while_loading);
        // Five frames more than the latency, on top of the two already run, so the answer has come
        // and been handled.
        d.frames(c.latency + 5);
        EXPECT_FALSE(card->picture().loading());
        EXPECT_EQ(card->picture().shown().kind, c.shown_after);
        EXPECT_EQ(card->picture().shown().url, c.after_url);
        cloud.set_latency(0);
    }
    // The good address comes last in the table, so it is the one that remains as the player's
    // picture.
    EXPECT_EQ(d.state.screens.playerPictureUrl, "http://pics/good.png");
}

TEST_F(ScreensFixture, StatisticsTabsAndTheListsFlicks) {
    Device& d = first_start();
    d.rt.goto_screen("profile");
    d.frames(5);
    auto* list = d.rt.find_first<StatsList>();
    auto* controller = d.rt.find_first<ProfileController>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(controller->type, 0);  // every visit opens on Classic
    d.audio.played.clear();
    ASSERT_TRUE(d.press("classic_tab"));  // already selected: no sound, no change
    EXPECT_TRUE(d.audio.played.empty());
    ASSERT_TRUE(d.press("xchange_tab"));
    EXPECT_EQ(controller->type, 2);
    EXPECT_EQ(d.audio.played.size(), 1u);
    // A quick upward flick shows the last row at the bottom; a quick downward one the top.
    const float rows = static_cast<float>(listSetNum) * list->rowHeight;
    // Without rows beyond the visible part the list could not scroll, and both flick checks would
    // pass without proving anything.
    ASSERT_GT(rows, list->visibleView);
    // Starting 200 below the list's top keeps the whole upward drag of 150 inside the list.
    const float y0 = list->originalY + 200;
    d.rt.press(320, y0);
    // The finger moves 30 a frame for five frames, with a step after each move, so the list sees a
    // steady speed and not one jump. The 30 frames after the release let it run on and settle.
    for (int f = 1; f <= 5; ++f) {
        d.rt.move(320, y0 - 30.f * static_cast<float>(f));
        d.step();
    }
    d.rt.release(320, y0 - 150);
    d.frames(30);
    // At its end the list stands higher by the height that does not fit: with rows 1000 high and
    // 600 visible, it would be 400 above its first place.
    EXPECT_NEAR(list->y, list->originalY - (rows - list->visibleView), 0.01);
    d.rt.press(320, y0 - 150);
    for (int f = 1; f <= 5; ++f) {
        d.rt.move(320, y0 - 150 + 30.f * static_cast<float>(f));
        d.step();
    }
    d.rt.release(320, y0);
    d.frames(30);
    EXPECT_NEAR(list->y, list->originalY, 0.01);
}

// A first start, then the settings screen, with a Facebook account no user has linked yet.
struct FacebookSettings : ScreensFixture {
    Device& settings_with_facebook_account() {
        // The cloud must know the very token that the device's Facebook sign-in returns, or
        // linking would fail before a test reaches its own case.
        cloud.add_facebook_account("fb-token-a");
        facebook.succeed_with("fb-token-a");
        Device& d = first_start();
        d.frames(40);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns a Device.
        EXPECT_TRUE(d.press("settings_option"));
        d.frames(30);
        return d;
    }
};

TEST_F(FacebookSettings, ALinkThatFailsForAnyOtherReasonKeepsTheSignedInUser) {
    Device& d = settings_with_facebook_account();
    // The failure is set only after the start-up is done; set earlier, it could be spent on a
    // request of the first start and not on the link.
    cloud.fail_next(net::k_auth, "TOO_MANY_ATTEMPTS_TRY_LATER");
    ASSERT_TRUE(d.press("facebook_signin_button"));
    ASSERT_TRUE(d.until_element("message_dialog", 300));  // "Unable to sign in with Facebook"
    d.frames(10);
    // The cloud's user, the stored uid and the Facebook flag are checked apart, since a half-done
    // link could change one of them and leave the others.
    EXPECT_EQ(cloud.user_id(), "uid-a") << "the anonymous user was signed out and lost";
    EXPECT_EQ(d.state.settings.uid, "uid-a");
    EXPECT_EQ(d.state.settings.facebookSignIn, 0);
}

TEST_F(FacebookSettings, AFailedFacebookSignOutMakesANewAnonymousUserWithTheLastAvatar) {
    Device& d = settings_with_facebook_account();
    ASSERT_TRUE(d.press("facebook_signin_button"));  // links uid-a to the account
    // Signing out needs a linked account first, so the test waits for the link and then closes its
    // messages; otherwise they would cover the button and spoil the count at the end.
    ASSERT_TRUE(d.until([&] { return d.state.settings.facebookSignIn == 1; }, 300));
    d.frames(10);
    while (d.rt.count("message_dialog") > 0 && d.press("message_ok_button")) d.frames(40);
    d.frames(40);
    // Set after linking, so that the picture "9" checked below can only come from this last avatar
    // and not from the first start.
    d.state.settings.oriAvatarIndex = 9;
    cloud.set_next_anonymous_uid("uid-new");
    // One failed request is enough: the sign-out must still finish by making a new user, whom the
    // prepared uid tells apart from uid-a.
    cloud.fail_next(net::k_auth, "CREDENTIAL_TOO_OLD_LOGIN_AGAIN");
    ASSERT_TRUE(d.press("facebook_signin_button"));
    ASSERT_TRUE(d.until([&] { return cloud.user_id() == "uid-new"; }, 300));
    EXPECT_EQ(d.state.settings.facebookSignIn, 0);
    EXPECT_EQ(d.state.profile.imageUrl, "9");
    EXPECT_EQ(d.rt.count("message_dialog"), 1);  // "Sign out from Facebook is successful"
}

TEST_F(ScreensFixture, AvatarCardsPopInCountTrophiesAndPopOut) {
    Device& d = first_start();
    auto* card = d.rt.create<OpponentAvatar>(320, 500);
    card->opponentName = "Zoe";
    card->opponentPhotoUrl = "5";
    card->load_picture();
    EXPECT_EQ(card->picture().shown(), (PictureRef{PictureRef::Kind::builtin, 5, ""}));
    EXPECT_EQ(card->currentTrophy, d.state.config.initTrophy);
    // Read before the pop-in starts, as the card's scale is 0 while it waits and must come back to
    // this value.
    const float full = card->scale;
    card->pop_in(10);
    d.frames(10);
    EXPECT_EQ(card->scale, 0);  // still waiting
    d.frames(20);
    EXPECT_FLOAT_EQ(card->scale, full);
    // The count is caught halfway: after 25 frames it must lie strictly between 1000 and 1030, and
    // after 50 it must stand at 1030 exactly.
    card->count_trophies(1000, 1030);
    d.frames(25);
    EXPECT_GT(card->currentTrophy, 1000);
    EXPECT_LT(card->currentTrophy, 1030);
    d.frames(25);
    EXPECT_EQ(card->currentTrophy, 1030);
    card->pop_out();
    // The card is still there after 33 frames and has removed itself by 35. From then on `card`
    // points to nothing usable, so the test counts elements by name.
    d.frames(33);
    EXPECT_EQ(d.rt.count("opponent_avatar"), 1);
    d.frames(2);
    EXPECT_EQ(d.rt.count("opponent_avatar"), 0);
}

TEST_F(ScreensFixture, NoScreenLetsTextRunOutOrButtonsOverlap) {
    // A 9:16 phone shape and a 3:4 tablet shape: text that fits the tall display may still run
    // into a button on the wide one.
    for (Display display : {Display{1080, 1920}, Display{1536, 2048}}) {
        const std::string size = std::to_string(display.w) + "x" + std::to_string(display.h);
        // The stored files and the signed-in user must both go before each boot. The name dialog
        // and the avatar picker belong to a first start, so the second display would otherwise
        // wait for an edit box that does not come.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        cloud.sign_out();  // a new player each time
        cloud.set_next_anonymous_uid("uid-" + size);
        Device& d = boot(true, display);
        ASSERT_TRUE(d.until_element("progress_bar"));
        d.frames(30);
        check_layout(d, size + " loading");
        ASSERT_TRUE(d.until_element("edit_box"));
        d.frames(40);
        // Twelve letters, the longest name the name rules let through, so the dialog and the later
        // screens are laid out with a full-length name.
        d.type("abcdefghijkl");
        check_layout(d, size + " name dialog");
        ASSERT_TRUE(d.press("save_button"));
        ASSERT_TRUE(d.until_element("dark_layer"));
        d.frames(30);
        check_layout(d, size + " avatar picker");
        ASSERT_TRUE(d.press("ok_button"));
        ASSERT_TRUE(d.until_screen("menu"));
        d.frames(60);
        check_layout(d, size + " menu");
        for (const char* screen : {"profile", "settings", "info", "credit", "tutorial"}) {
            d.rt.goto_screen(screen);
            d.frames(60);
            check_layout(d, size + " " + screen);
        }
        // Set only now, after the plain menu was checked, because the next visit to the menu then
        // raises the rating prompt.
        d.state.settings.rateCounter = 5;
        d.rt.goto_screen("menu");
        d.frames(60);
        // The prompt must really be there, or the check after it would pass on the bare menu.
        ASSERT_EQ(d.rt.count("rate_dialog"), 1);
        check_layout(d, size + " rating prompt");
    }
}

}  // namespace
}  // namespace tavrik::screens
