// Message and confirmation dialogs driven by touches: their animations, the input gate, the
// order of their removal steps and the effect of every kind and action.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/easing.h"
#include "engine/script.h"
#include "ui/badges.h"
#include "ui/dialogs.h"
#include "ui/sound.h"
#include "ui/ui_test_fixture.h"

namespace tavrik::ui {
namespace {

using testing::CountingButton;
using testing::FakeEffects;
using testing::UiFixture;

// Each test raises dialogs on the fixture's runtime, steps it a counted number of frames, taps
// buttons by name and checks what is left: live elements, gate, sounds, current screen. The frame
// counts depend on one rule: a tap spends two frames, one for the press and one for the release,
// and the release frame is already the first of the closing animation. A popup therefore goes 33
// frames after its tap and a confirmation 19 after, while a dialog closed by a direct call needs
// the full 34. The gate and the message effects live in shared state that outlasts a single
// dialog, so tests looping over cases go back to a screen first and detach their fake effects
// where the next case brings its own.
struct DialogTest : UiFixture {
    MessageDialog* message(std::string_view kind, std::string txt = "Hello", int index = -1) {
        // The helper takes the kind first because that is what most tests vary; raise_message
        // wants the text first. An index of -1 shows the game's own title artwork instead of a
        // challenge's.
        return raise_message(rt, std::move(txt), kind, index);
    }
    // Taps the named button of the newest dialog that has one.
    void tap_last(const std::string& name) {
        // Keeps overwriting the match, so the last one in live_elements() wins. This counts on
        // that list running from oldest to newest, as does the two-message test when it picks a
        // button by position.
        engine::Element* last = nullptr;
        for (engine::Element* e : rt.live_elements())
            if (e->name() == name) last = e;
        // ASSERT leaves just this helper, not the calling test, so after a failure here the test
        // goes on without the tap.
        ASSERT_NE(last, nullptr) << "no " << name;
        tap(*last);
    }
    // Keeps order and duplicates, so comparing two results catches a leftover, a missing element
    // and a changed order alike.
    std::vector<std::string> live_names() const {
        std::vector<std::string> names;
        for (engine::Element* e : rt.live_elements()) names.push_back(e->name());
        return names;
    }
};

// --- pop-in and pop-out

TEST_F(DialogTest, MessagePopsInOverThirtyFourFramesWithItsButtons) {
    MessageDialog* d = message(INFO_MESSAGE);
    // Checked before any frame has run: the dialog starts invisible, yet its gate, sound and
    // buttons are already in place, because they come with its creation and not with the first
    // animation step.
    EXPECT_EQ(d->scale, 0.0f);
    EXPECT_EQ(gate(), 0);
    EXPECT_EQ(sounds(engine::Sound::dialog), 1);
    EXPECT_EQ(rt.count("message_ok_button"), 1);
    ASSERT_EQ(rt.count("close_button"), 1);
    EXPECT_EQ(static_cast<CloseButton*>(rt.find("close_button"))->action, MESSAGE_DIALOG);

    float peak = 0;
    for (int f = 1; f <= 33; ++f) {
        frames(1);
        peak = std::max(peak, d->scale);
        // Progress grows by 0.03 a frame: frame 33 gives 0.99, still short of the end, and the
        // 34th would give 1.02, so that is the frame where the dialog settles at exactly adj() and
        // turns open.
        EXPECT_NEAR(d->scale, adj() * engine::overshoot(f * 0.03), 1e-5) << "frame " << f;
        // The buttons take the dialog's scale in the same frame.
        EXPECT_FLOAT_EQ(named("message_ok_button").scale, d->scale);
        EXPECT_FLOAT_EQ(named("close_button").scale, d->scale);
    }
    EXPECT_EQ(d->phase(), PopupDialog::Phase::opening);
    EXPECT_GT(peak, adj() * 1.07f);  // swells about 8 % above full size
    frames(1);
    EXPECT_EQ(d->phase(), PopupDialog::Phase::open);
    EXPECT_FLOAT_EQ(d->scale, adj());
    // Still one: the sound belongs to the raising, and reaching the open phase adds no second one.
    EXPECT_EQ(sounds(engine::Sound::dialog), 1);
}

TEST_F(DialogTest, OkPopsOutOverThirtyFourFramesThenTheDialogIsRemoved) {
    MessageDialog* d = message(INFO_MESSAGE);
    frames(34);
    tap(named("message_ok_button"));  // the release frame is the first frame of the pop-out
    EXPECT_EQ(d->phase(), PopupDialog::Phase::closing);
    EXPECT_EQ(sounds(engine::Sound::click), 1);
    float peak = d->scale;
    // Starts at 2 because the tap's release frame was frame 1; the loop ends on frame 33, the last
    // one on which the dialog still exists.
    for (int f = 2; f <= 33; ++f) {
        frames(1);
        peak = std::max(peak, d->scale);
    }
    EXPECT_GT(peak, adj() * 1.07f);  // swells before it shrinks
    EXPECT_EQ(rt.count("message_dialog"), 1);
    // The gate stays shut through the whole pop-out and opens only in the removal, so a screen
    // button under a shrinking dialog cannot be clicked.
    EXPECT_EQ(gate(), 0);
    frames(1);
    EXPECT_EQ(rt.count("message_dialog"), 0);
    EXPECT_EQ(rt.count("message_ok_button"), 0);
    EXPECT_EQ(rt.count("close_button"), 0);
    EXPECT_EQ(gate(), 1);
    EXPECT_EQ(rt.screen(), "play");
}

TEST_F(DialogTest, ASecondCloseDoesNotRestartThePopOut) {
    MessageDialog* d = message(INFO_MESSAGE);
    frames(34);
    tap(named("message_ok_button"));
    frames(10);
    tap(named("close_button"));
    // Counts from the first close: 1 frame in the first tap, 10 waited, 2 in the second tap and
    // these 20 make 33, one short of removal. Had the second tap restarted the animation, the
    // dialog would outlive the next frame.
    frames(34 - 14);
    EXPECT_TRUE(d->alive());
    frames(1);  // 34 frames after the first close
    EXPECT_EQ(rt.count("message_dialog"), 0);
}

TEST_F(DialogTest, BackdropDimsTheWholeViewSixtyPercentForMessagesFiftyForConfirmations) {
    struct Case {
        bool confirmation;
        std::uint8_t alpha;
    };
    // The alphas are the opacities on a 255 scale: 0.6 * 255 = 153, and 0.5 * 255 = 127.5, which
    // rounds up to 128.
    for (const Case c : {Case{false, 153}, Case{true, 128}}) {
        SCOPED_TRACE(c.confirmation ? "confirmation" : "message");
        rt.goto_screen("play");
        if (c.confirmation)
            raise_confirmation(rt, QUIT_GAME);
        else
            message(INFO_MESSAGE);
        // Long enough for both kinds, 34 frames of pop-in and 20 of slide-in, so the drawing is
        // taken at rest.
        frames(40);
        engine::DrawList dl;
        rt.draw(dl);
        ASSERT_GT(dl.size(), 0u);
        // The backdrop has to be the first command: drawn any later, it would cover things that
        // were painted before it.
        const auto* back = std::get_if<engine::RectCmd>(&dl.commands().front());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->x, 0);
        EXPECT_EQ(back->y, 0);
        EXPECT_EQ(back->w, 640);
        EXPECT_EQ(back->h, rt.metrics().height);
        EXPECT_EQ(back->top, engine::k_black.with_alpha(c.alpha / 255.0));
    }
}

TEST_F(DialogTest, RaisedAtTheCentreOfTheVisibleViewAndStaysThereWhenTheViewMoves) {
    rt.view(1).y = 2000;
    rt.show_view(1);
    MessageDialog* d = message(INFO_MESSAGE);
    // The dialog's y is a world coordinate, so the view's offset of 2000 is part of it.
    EXPECT_FLOAT_EQ(d->y, 2000 + static_cast<float>(rt.metrics().centerY));
    frames(34);
    rt.view(1).y = 2300;
    frames(1);
    // The view moved 300 down after the dialog was placed. An unchanged world y would now appear
    // 300 too high, so the dialog has to be moved along with the view on the next frame, and the
    // tap below shows that its button came too.
    EXPECT_FLOAT_EQ(view_y(*d), static_cast<float>(rt.metrics().centerY));
    tap(named("message_ok_button"));
    EXPECT_TRUE(d->closing());
}

// --- the input gate

TEST_F(DialogTest, WhileAnyDialogIsOpenAScreenButtonNeitherClicksNorGrows) {
    for (bool confirmation : {false, true}) {
        SCOPED_TRACE(confirmation ? "confirmation" : "message");
        rt.goto_screen("play");
        int acts = 0;
        // Near the top, clear of both dialogs' panels and buttons.
        auto* b = rt.create<CountingButton>(320, 80, ScreenButton::Options{}, &acts);
        if (confirmation)
            raise_confirmation(rt, NOT_ENOUGH_COIN);
        else
            message(INFO_MESSAGE);
        frames(40);
        // Forgets the sounds made while raising the dialog, so that whatever is recorded from here
        // on comes from the press.
        audio.played.clear();
        rt.press(320, 80);
        frames(1);
        EXPECT_TRUE(audio.played.empty());
        // Looked at while the finger is still down, since the growing of a pressed button would
        // show now and not after the release.
        EXPECT_FLOAT_EQ(b->scale, 1.0f);
        rt.release(320, 80);
        frames(1);
        EXPECT_EQ(acts, 0);
    }
}

TEST_F(DialogTest, TheGateIsAFlagNotACount) {
    message(INFO_MESSAGE);
    frames(34);
    raise_confirmation(rt, NOT_ENOUGH_COIN);
    frames(20);
    tap(named("white_cancel_button"));
    frames(20);
    EXPECT_EQ(rt.count("white_dialog"), 0);
    EXPECT_EQ(rt.count("message_dialog"), 1);
    // Each removal writes 1 and each raising writes 0, with no count of open dialogs. Code that
    // reads the gate must not take 1 to mean that no dialog is on the screen.
    EXPECT_EQ(gate(), 1) << "the message is still open, but one close opens the gate";
    message(INFO_MESSAGE);
    EXPECT_EQ(gate(), 0);
}

TEST_F(DialogTest, LeavingTheScreenWithADialogOpenRunsNoEffectAndKeepsTheGate) {
    FakeEffects fx(rt);
    state.message_effects = &fx;
    message(MATCH_CREATED, std::string(k_msg_match_created), 0);
    raise_confirmation(rt, NOT_ENOUGH_COIN);
    frames(10);
    const int played = static_cast<int>(audio.played.size());
    rt.goto_screen("menu");
    frames(60);
    EXPECT_TRUE(fx.log.empty());
    // Changing the screen drops the dialogs without running their removal steps, and the step that
    // reopens the gate is among them. Whoever switches screens with a dialog open has to set the
    // gate again.
    EXPECT_EQ(gate(), 0);
    EXPECT_EQ(static_cast<int>(audio.played.size()), played);  // not even the closing sound
}

// --- message kinds

TEST_F(DialogTest, EveryKindDoesWhatItsTableSaysWhicheverButtonClosesIt) {
    struct Case {
        std::string kind;
        std::string screen;
    };
    // The two information kinds leave the screen alone. ERROR shares the fallback with unknown
    // kinds and the empty one, so a mistyped kind ends in the menu instead of failing.
    const Case cases[] = {
        {std::string(INFO_MESSAGE), "play"}, {std::string(NO_GAME_DETAILS_MESSAGE), "play"},
        {std::string(ERROR), "menu"},        {"", "menu"},
        {"SOMETHING_ELSE", "menu"},
    };
    for (const Case& c : cases) {
        for (const char* button : {"message_ok_button", "close_button"}) {
            SCOPED_TRACE(::testing::Message() << "kind '" << c.kind << "' via " << button);
            // Starts each case from the same screen; without it a case expected to stay on
            // \"play\" would begin where the previous one had navigated to.
            rt.goto_screen("play");
            message(c.kind, "Some text");
            frames(34);
            tap(named(button));
            // With the release frame this makes 34, so the effect is checked on the very frame of
            // the removal.
            frames(33);
            EXPECT_EQ(rt.screen(), c.screen);
            EXPECT_EQ(gate(), 1);
            EXPECT_EQ(rt.count("message_dialog"), 0);
        }
    }
}

TEST_F(DialogTest, MatchCreatedShowsTheFeeTakenWhicheverButtonClosesIt) {
    for (const char* button : {"message_ok_button", "close_button"}) {
        SCOPED_TRACE(button);
        rt.goto_screen("play");
        FakeEffects fx(rt);
        state.message_effects = &fx;
        state.session.gameType = 1;
        message(MATCH_CREATED, std::string(k_msg_match_created), 0);
        frames(34);
        tap(named(button));
        frames(33);
        // The fee left with the waiting record; the dismissal only counts it, once the gate
        // is open and the buttons are gone.
        EXPECT_EQ(fx.log, (std::vector<std::string>{"show entry gate=1 buttons=0"}));
        EXPECT_EQ(rt.screen(), "play");  // the coin counter opens the game list when it is done
        // The fake lives for one pass of the loop, so the shared state must let go of it before it
        // is destroyed.
        state.message_effects = nullptr;
    }
}

TEST_F(DialogTest, ChallengeExpiredOpensTheListOrTheMenu) {
    struct Case {
        int games;
        const char* screen;
    };
    // The effect asks for the number of games left: 0 opens the menu, 2 opens the game list, and
    // the comparison is simply greater than zero.
    for (const Case c : {Case{0, "menu"}, Case{2, "game_list"}}) {
        for (const char* button : {"message_ok_button", "close_button"}) {
            SCOPED_TRACE(::testing::Message() << c.games << " games left, via " << button);
            rt.goto_screen("play");
            FakeEffects fx(rt);
            fx.games = c.games;
            state.message_effects = &fx;
            state.session.gameType = 2;
            state.session.colorNum = 6;
            // The fee came back when the row was tapped; the dismissal only navigates.
            message(CHALLENGE_EXPIRED, std::string(k_msg_challenge_expired), 4);
            frames(34);
            tap(named(button));
            frames(33);
            // One query and nothing else: an entry for a coin change here would mean the dismissal
            // had touched the fee.
            EXPECT_EQ(fx.log, (std::vector<std::string>{"total_games"}));
            EXPECT_EQ(rt.screen(), c.screen);
            state.message_effects = nullptr;
        }
    }
}

// With no message_effects set, MATCH_CREATED goes straight to the game list, as no coin counter
// will open it later, and CHALLENGE_EXPIRED cannot ask for a game count and so treats it as none,
// which leads to the menu.
TEST_F(DialogTest, WithoutStoresMoneyMessagesOnlyNavigate) {
    message(MATCH_CREATED, "x", 0);
    frames(34);
    tap(named("message_ok_button"));
    frames(33);
    EXPECT_EQ(rt.screen(), "game_list");
    rt.goto_screen("play");
    message(CHALLENGE_EXPIRED, "x", 0);
    frames(34);
    tap(named("message_ok_button"));
    frames(33);
    EXPECT_EQ(rt.screen(), "menu");
}

// --- two messages at once

TEST_F(DialogTest, TwoMessagesCloseTogetherFromEitherOnesButtons) {
    // A long first text makes its panel taller, so its buttons stick out from under the second.
    const std::string long_text =
        "A first message that is long enough to wrap over many lines of the panel, so that "
        "its OK button and its close button stand clear of the second message in front of it "
        "and can be tapped";
    // Both buttons are measured from the panel's edges, the OK button 82 above the bottom and the
    // close button 14 below the top, so a taller first panel pushes both of them outwards.
    const char* buttons[] = {"message_ok_button", "close_button"};
    for (int which = 0; which < 2; ++which) {
        for (const char* button : buttons) {
            SCOPED_TRACE(::testing::Message()
                         << (which == 0 ? "first" : "second") << "'s " << button);
            rt.goto_screen("play");
            audio.played.clear();
            MessageDialog* first = message(INFO_MESSAGE, long_text);
            frames(10);
            MessageDialog* second = message(INFO_MESSAGE, "Sign in with Facebook is successful");
            frames(40);
            // The smaller depth is in front, so the newer message covers the older one.
            EXPECT_LT(second->depth, first->depth);
            ASSERT_EQ(rt.count(button), 2);
            std::vector<engine::Element*> matches;
            for (engine::Element* e : rt.live_elements())
                if (e->name() == button) matches.push_back(e);
            // Position 0 is the older dialog's button and 1 the newer's; the link check below
            // confirms the pairing before the tap relies on it.
            const engine::Element* target = matches[static_cast<std::size_t>(which)];
            auto* link = static_cast<const DialogButton*>(target)->dialog();
            EXPECT_EQ(link, which == 0 ? static_cast<ModalDialog*>(first) : second);
            tap(*target);
            // One click for one tap, although two dialogs start to close: the button passes the
            // closing on through close_message_dialogs and the other dialog's button is never
            // pressed.
            EXPECT_EQ(sounds(engine::Sound::click), 1);
            EXPECT_TRUE(first->closing());
            EXPECT_TRUE(second->closing());
            frames(33);
            // Both started closing in the same frame; the first removal took every message
            // button with it.
            EXPECT_EQ(rt.count("message_dialog"), 0);
            EXPECT_EQ(rt.count("message_ok_button"), 0);
            EXPECT_EQ(rt.count("close_button"), 0);
            EXPECT_EQ(gate(), 1);
        }
    }
}

TEST_F(DialogTest, ClosingOneMessageFromOutsideTakesTheOthersButtons) {
    MessageDialog* first = message(INFO_MESSAGE);
    MessageDialog* second = message(INFO_MESSAGE);
    frames(34);
    // Closes just this one dialog, unlike the message buttons, which close all open messages. It
    // is the way to get one message removed while another stays open.
    close_dialog(*first);
    frames(34);
    EXPECT_EQ(rt.count("message_dialog"), 1);
    EXPECT_TRUE(second->alive());
    EXPECT_EQ(rt.count("message_ok_button"), 0);
    EXPECT_EQ(rt.count("close_button"), 0);
    // The survivor's own list has to be emptied along with the elements, because its layout walks
    // that list and would otherwise reach destroyed buttons.
    EXPECT_TRUE(second->buttons().empty());
    frames(5);  // the buttonless dialog keeps stepping safely
    close_dialog(*second);
    frames(34);
    EXPECT_EQ(rt.count("message_dialog"), 0);
}

TEST_F(DialogTest, OtherDialogsCloseButtonsSurviveAMessagesRemoval) {
    // A minimal popup whose close button has the same element name as a message's but another
    // action. The action is what the message's removal filters on; destroying by name would take
    // this button as well.
    struct OtherDialog final : PopupDialog {
        OtherDialog() : PopupDialog("game_complete_dialog", 0.6f) {}
        void setup() override { add_close_button(std::string(GAME_COMPLETE_DIALOG)); }
        void paint(engine::DrawList&) override {}
        void removed() override { remove_own_buttons(); }
    };
    rt.create<OtherDialog>(320, 569);
    message(INFO_MESSAGE);
    frames(34);
    tap_last("message_ok_button");
    frames(33);
    ASSERT_EQ(rt.count("close_button"), 1);
    EXPECT_EQ(static_cast<CloseButton*>(rt.find("close_button"))->action, GAME_COMPLETE_DIALOG);
}

TEST_F(DialogTest, ALaterDialogBuiltOnThePopupBaseGetsTheSameLifecycle) {
    // As the game info dialog will be: its close button pinned to the screen's top right
    // corner, its own removal steps, and the gate reopened by the close button's removal.
    struct InfoDialog final : PopupDialog {
        explicit InfoDialog(int* removals)
            : PopupDialog("game_info_dialog", 0.8f), m_removals(removals) {}
        void setup() override {
            play_sound(rt(), engine::Sound::dialog);
            add_close_button(std::string(GAME_INFO_DIALOG))->pin_to_screen(590, 50);
        }
        void paint(engine::DrawList&) override {}
        void removed() override {
            ++*m_removals;
            remove_own_buttons();
        }
        // Counts in the test's own variable because the dialog is gone by the time the count is
        // read.
        int* m_removals;
    };
    int removals = 0;
    auto* d = rt.create<InfoDialog>(320, 569, &removals);
    EXPECT_EQ(gate(), 0);
    frames(PopupDialog::k_pop_frames);
    const engine::Element& close = named("close_button");
    EXPECT_FLOAT_EQ(view_x(close), 590);
    EXPECT_FLOAT_EQ(view_y(close), 50);
    EXPECT_FLOAT_EQ(close.scale, d->scale);
    tap(close);
    EXPECT_TRUE(d->closing());
    // One less than the full pop-out, as the tap's release frame has already run the first step.
    frames(PopupDialog::k_pop_frames - 1);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(rt.count("game_info_dialog"), 0);
    EXPECT_EQ(rt.count("close_button"), 0);
    // The dialog's removed() does not touch the gate itself, so a dialog that removes its close
    // button this way needs no gate call of its own.
    EXPECT_EQ(gate(), 1);
}

// --- confirmations

TEST_F(DialogTest, ConfirmationSlidesUpFromBelowInTwentyFrames) {
    const float H = static_cast<float>(rt.metrics().height);
    WhiteDialog* d = raise_confirmation(rt, QUIT_GAME);
    EXPECT_EQ(d->txt, "Quit Game");
    EXPECT_EQ(d->txt1, "Quit & forfeit game?");
    // The hidden position lies 50 scaled units below the bottom edge of the view; the resting one
    // is 280 above it, and that distance is not scaled.
    EXPECT_FLOAT_EQ(d->y, H + 50 * adj());
    EXPECT_FLOAT_EQ(d->x, 320);
    EXPECT_EQ(gate(), 0);
    EXPECT_EQ(sounds(engine::Sound::dialog), 0);  // it sounds when it goes, not when it comes
    const float start = d->y;
    for (int f = 1; f <= 19; ++f) {
        frames(1);
        // Progress is 0.05 a frame, so frame 10 is at 0.5 and frame 19 at 0.95. The eased fraction
        // is taken off the start because y grows downwards and the card is rising.
        EXPECT_NEAR(d->y, start - engine::deceleration(f * 0.05) * (start - (H - 280)), 1e-3);
        EXPECT_FLOAT_EQ(named("white_ok_button").y - d->y, named("white_cancel_button").y - d->y);
    }
    EXPECT_EQ(d->phase(), WhiteDialog::Phase::sliding_in);
    frames(1);
    EXPECT_EQ(d->phase(), WhiteDialog::Phase::shown);
    EXPECT_FLOAT_EQ(d->y, H - 280);
    EXPECT_LT(named("white_ok_button").x, 320);
    EXPECT_GT(named("white_cancel_button").x, 320);
}

TEST_F(DialogTest, ConfirmationLiesAboveAnyMessage) {
    message(INFO_MESSAGE);
    WhiteDialog* w = raise_confirmation(rt, NOT_ENOUGH_COIN);
    message(INFO_MESSAGE);  // a newer message still lies behind the confirmation
    for (engine::Element* e : rt.live_elements()) {
        // Skips the confirmation and its own buttons; rfind with position 0 is a test for the
        // prefix.
        if (e == w || e->name().rfind("white_", 0) == 0) continue;
        EXPECT_LT(w->depth, e->depth) << e->name();
        EXPECT_LT(named("white_ok_button").depth, e->depth) << e->name();
    }
    // The button must also lie in front of its own card, not just in front of the messages.
    EXPECT_LT(named("white_ok_button").depth, w->depth);
}

TEST_F(DialogTest, CancellingNotEnoughCoinLeavesTheScreenAsItWas) {
    int acts = 0;
    rt.create<CountingButton>(320, 80, ScreenButton::Options{}, &acts);
    // Lets the screen button settle, so that the two drawings differ only if the dialog leaves
    // something behind.
    frames(2);
    engine::DrawList before;
    rt.draw(before);
    const auto names = live_names();
    raise_confirmation(rt, NOT_ENOUGH_COIN);
    frames(20);
    tap(named("white_cancel_button"));
    // The release frame and these 18 make 19 of the 20 slide-out frames, so the card is still
    // there; the next frame removes it.
    frames(18);
    EXPECT_EQ(rt.count("white_dialog"), 1);
    frames(1);
    EXPECT_EQ(rt.count("white_dialog"), 0);
    EXPECT_EQ(live_names(), names);
    engine::DrawList after;
    rt.draw(after);
    EXPECT_TRUE(after == before);
    EXPECT_EQ(gate(), 1);
    // This one is the removal's sound, since a confirmation comes in silently.
    EXPECT_EQ(sounds(engine::Sound::dialog), 1);
}

TEST_F(DialogTest, ConfirmingNotEnoughCoinShowsComingSoon) {
    WhiteDialog* d = raise_confirmation(rt, NOT_ENOUGH_COIN);
    frames(20);
    tap(named("white_ok_button"));
    EXPECT_EQ(d->yesButton, 1);
    frames(19);
    ASSERT_EQ(rt.count("white_dialog"), 0);
    auto* m = rt.find_first<MessageDialog>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->txt, "Coming soon");
    EXPECT_EQ(m->dialogType, INFO_MESSAGE);
    EXPECT_EQ(m->index, -1);
    // The confirmation's removal opens the gate and the new message shuts it. Finding 0 here shows
    // that the message is raised after the gate was opened; the other way round, the screen behind
    // it would take clicks.
    EXPECT_EQ(gate(), 0);
    // Removal sound of the confirmation, then the message's own.
    EXPECT_EQ(sounds(engine::Sound::dialog), 2);
}

TEST_F(DialogTest, TheFirstChoiceOnAConfirmationWins) {
    WhiteDialog* d = raise_confirmation(rt, NOT_ENOUGH_COIN);
    frames(20);
    tap(named("white_cancel_button"));
    tap(named("white_ok_button"));
    // The second tap lands while the card is already sliding out, and it must not turn the
    // recorded refusal into a yes. The checks below confirm that no \"Coming soon\" message
    // follows.
    EXPECT_EQ(d->yesButton, 0);
    frames(20);
    EXPECT_EQ(rt.count("white_dialog"), 0);
    EXPECT_EQ(rt.count("message_dialog"), 0);
}

TEST_F(DialogTest, AButtonPressedDuringTheSlideInSendsItBackFromWhereItIs) {
    WhiteDialog* d = raise_confirmation(rt, NOT_ENOUGH_COIN);
    frames(8);
    const engine::Element& cancel = named("white_cancel_button");
    rt.press(view_x(cancel), view_y(cancel));
    frames(1);
    // The card was still rising on the press frame, its ninth, so this is a height between hidden
    // and resting.
    const float from = d->y;
    // The position is read again because the button rose with the card during the last frame; the
    // old point might miss it.
    rt.release(view_x(cancel), view_y(cancel));
    frames(1);
    const float hidden = static_cast<float>(rt.metrics().height) + 50 * adj();
    EXPECT_NEAR(d->y, from + engine::deceleration(0.05) * (hidden - from), 1e-3)
        << "the slide-out runs from where the card was";
    // The slide-out takes its full 20 frames even though the way back is shorter: 1 with the
    // release, 18 here and the last one below.
    frames(18);
    EXPECT_TRUE(d->alive());
    frames(1);
    EXPECT_EQ(rt.count("white_dialog"), 0);
}

// Stands in for the running game by taking both calls a quit confirmation can make. It notes the
// gate and the remaining buttons at the moment of the call, which is how the test sees that the
// clock restarts after the dialog has been cleared away.
struct FakeClockElement final : engine::Element, GameClockHook, QuitGameHook {
    explicit FakeClockElement(std::vector<std::string>* log) : Element("game_clock"), m_log(log) {}
    void restart_game_clock(int frames) override {
        const GameState& gs = rt().state<GameState>();
        m_log->push_back(
            "restart " + std::to_string(frames) +
            " gate=" + std::to_string(gs.session.game_clickable) + " buttons=" +
            std::to_string(rt().count("white_ok_button") + rt().count("white_cancel_button")));
    }
    void quit_and_forfeit() override { m_log->push_back("quit"); }
    std::vector<std::string>* m_log;
};

TEST_F(DialogTest, QuitGameRestartsTheClockOnlyWhenCancelledInAGameStillPlayed) {
    struct Case {
        const char* button;
        int gameState;
        std::vector<std::string> log;
    };
    // Cancelling in states 0 and 1 restarts the clock with 60 frames, in states 2 and 6 it does
    // nothing, and confirming calls for the quit alone, without a restart. An empty log is thus an
    // expected result and not a skipped case.
    const Case cases[] = {
        {"white_cancel_button", 1, {"restart 60 gate=1 buttons=0"}},
        {"white_cancel_button", 0, {"restart 60 gate=1 buttons=0"}},
        {"white_cancel_button", 2, {}},
        {"white_cancel_button", 6, {}},
        {"white_ok_button", 1, {"quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.button << " in state " << c.gameState);
        rt.goto_screen("play");
        std::vector<std::string> log;
        rt.create<FakeClockElement>(0, 0, &log);
        state.session.own.state = core::side_state(c.gameState);
        raise_confirmation(rt, QUIT_GAME);
        frames(20);
        tap(named(c.button));
        frames(19);
        EXPECT_EQ(rt.count("white_dialog"), 0);
        EXPECT_EQ(log, c.log);
    }
}

// --- driven by the script runner, as automation does

struct NullHost final : engine::ScriptHost {
    explicit NullHost(engine::Runtime& r) : rt(r) {}
    void step() override { rt.step_frame(); }
    std::string shot(const std::string&) override { return {}; }
    engine::Runtime& rt;
};

TEST_F(DialogTest, ScriptPressesDialogButtonsByName) {
    NullHost host(rt);
    std::ostringstream out, err;
    engine::ScriptRunner runner(rt, host, out, err);
    raise_message(rt, std::string(k_msg_coming_soon), INFO_MESSAGE);
    // The first wait covers the pop-in, the second outlasts the 34 frames of the pop-out, so the
    // OK button is gone when the last line asks for it.
    std::istringstream script(
        "wait 34\n"
        "press close_button\n"
        "wait 40\n"
        "press message_ok_button\n");
    EXPECT_EQ(runner.run(script), 1);  // the last press finds no OK button any more
    EXPECT_EQ(rt.count("message_dialog"), 0);
    // The complaint has to name the missing button, so that whoever wrote the script can tell
    // which press failed.
    EXPECT_NE(err.str().find("message_ok_button"), std::string::npos);
    raise_confirmation(rt, NOT_ENOUGH_COIN);
    std::istringstream confirm("wait 20\npress white_ok_button\nwait 20\n");
    EXPECT_EQ(runner.run(confirm), 0);
    EXPECT_EQ(rt.find_first<MessageDialog>()->txt, "Coming soon");
}

// --- texts and badges

TEST_F(DialogTest, TheLimitMessageHasTheNumberAndNothingElseBetweenItsPieces) {
    EXPECT_EQ(
        max_active_games_message(10),
        "Maximum 10 active games are allowed. Please complete or quit unfinished games first");
}

TEST_F(DialogTest, BadgesPopInToEightTenthsAndTheColourOneCanPopOut) {
    auto* stays = rt.create<ChallengeTitle>(320, 300, 2);
    auto* goes = rt.create<ColorChallengeTitle>(320, 500, 4);
    EXPECT_EQ(stays->scale, 0.0f);
    frames(10);
    // Halfway through the 20 frames, so the easing is taken at 0.5. The peak is 0.8 of the
    // screen's scale factor, not the full factor that dialogs reach.
    EXPECT_NEAR(goes->scale, 0.8 * adj() * engine::deceleration(0.5), 1e-5);
    frames(10);
    EXPECT_FLOAT_EQ(stays->scale, 0.8f * adj());
    EXPECT_FLOAT_EQ(goes->scale, 0.8f * adj());
    goes->pop_out();
    frames(19);
    // The pop-out takes 20 frames as well, and the badge removes itself on the last, so the
    // pointer must not be used after the next step.
    EXPECT_TRUE(goes->alive());
    frames(1);
    EXPECT_EQ(rt.count("color_challenge_title"), 0);
    frames(30);
    // The other badge has no such exit: 50 frames after its pop-in it is still there at the same
    // size.
    EXPECT_FLOAT_EQ(stays->scale, 0.8f * adj());
    EXPECT_EQ(rt.count("challenge_title"), 1);
}

TEST_F(DialogTest, ChallengeRibbonsNameTheirCodeLength) {
    // The code length is the challenge index plus 4, so the indices 0 to 4 cover 4 to 8 colours.
    EXPECT_EQ(challenge_title_text(0), "4-Color Challenge");
    EXPECT_EQ(challenge_title_text(4), "8-Color Challenge");
}

}  // namespace
}  // namespace tavrik::ui
