// The bank: videos granted, skipped and failed through the test fake and the desktop sponsor
// card, and a reward paid exactly once through a repeated report and a run cut short around
// its save.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rewards/bank.h"
#include "rewards/rewards_test_fixture.h"
#include "rewards/sponsor_video.h"
#include "ui/message_dialog.h"

namespace tavrik::rewards {
namespace {

using testing::MenuRun;

// A menu with a started bank, 1000 coins in memory and a fake video already prepared. The video is
// declared before the bank because members are destroyed in reverse order and the bank's
// destructor still calls the service.
struct BankRun : MenuRun {
    explicit BankRun(const std::string& dir)
        : MenuRun(dir), bank(state, rt, video, {"app", "unit"}) {
        state.profile.coin = 1000;
        bank.start();
        pump();
    }
    // Delivers the fake's pending events first, then steps a frame so that the elements on screen
    // can react to them.
    void pump() {
        video.pump();
        rt.step_frame();
    }
    FakeVideoService video;
    Bank bank;
};

TEST(Bank, AGrantedVideoPaysWhatTheServiceGrantsAndPreparesTheNext) {
    BankRun run(testing::fresh_folder("granted"));
    EXPECT_EQ(run.video.initialised, std::vector<std::string>{"app"});
    run.video.amount = 250;
    run.bank.show_rewarded();
    run.pump();
    EXPECT_EQ(run.state.profile.coin, 1250);
    // Read from storage, not from memory, so a payout that was never saved would fail here.
    EXPECT_EQ(run.stored_coin(), 1250);
    EXPECT_EQ(run.counter()->targetCoin, 1250);
    // The first request comes from start(), the second from the closed event.
    EXPECT_EQ(run.video.prepared.size(), 2u) << "closing the video asks for the next";
    EXPECT_TRUE(run.video.is_ready());
}

TEST(Bank, SkippedFailedAndMissingVideosPayNothing) {
    // closed_message is true only where no video is ready, since that is the one path on which
    // show_rewarded() raises the dialog.
    struct Case {
        const char* what;
        FakeVideoService::Outcome outcome;
        bool fail_prepare;
        bool closed_message;
    };
    const Case cases[] = {
        {"skipped", FakeVideoService::Outcome::skip, false, false},
        {"failed to show", FakeVideoService::Outcome::fail, false, false},
        {"none prepared", FakeVideoService::Outcome::grant, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuRun base(testing::fresh_folder(std::string("nothing_") + c.what));
        FakeVideoService video;
        // Must be set before start(), which makes the first request. BankRun would be too late for
        // this, as its constructor already starts the bank.
        video.fail_prepare = c.fail_prepare;
        video.outcome = c.outcome;
        Bank bank(base.state, base.rt, video, {"app", "unit"});
        base.state.profile.coin = 1000;
        bank.start();
        video.pump();
        bank.show_rewarded();
        video.pump();
        base.frames(2);
        EXPECT_EQ(base.state.profile.coin, 1000);
        auto* message = base.rt.find_first<ui::MessageDialog>();
        EXPECT_EQ(message != nullptr, c.closed_message);
        if (message) {
            EXPECT_EQ(message->txt, "The bank is close, please come back later");
        }
        // In the first two cases an event has to clear the flag; in the third it was never set,
        // because nothing was shown.
        EXPECT_FALSE(bank.showing()) << "the bank can be tried again";
    }
}

TEST(Bank, ARepeatedRewardReportPaysOnce) {
    BankRun run(testing::fresh_folder("repeat"));
    run.bank.show_rewarded();
    run.pump();
    // Both repeats carry the id already paid, so the total stays at 1000 + 100 and does not reach
    // 1300.
    run.video.repeat_last_reward();
    run.video.repeat_last_reward();
    run.pump();
    EXPECT_EQ(run.state.profile.coin, 1100);
}

TEST(Bank, ARepeatedReportAfterARestartPaysNothing) {
    const std::string dir = testing::fresh_folder("repeat_restart");
    VideoEvent granted{VideoEvent::Kind::reward, 100, "video-1"};
    {
        // The scope ends the first run before the second one opens the same folder, so only what
        // was saved carries over.
        BankRun run(dir);
        run.bank.on_video_event(granted);
        EXPECT_EQ(run.state.profile.coin, 1100);
    }
    MenuRun again(dir);
    FakeVideoService video;
    Bank bank(again.state, again.rt, video, {"app", "unit"});
    // The event is handed over directly, so this bank needs neither start() nor a prepared video.
    // The 1100 comes from the file; an id missing from the stored ledger would make it 1200.
    bank.on_video_event(granted);
    EXPECT_EQ(again.state.profile.coin, 1100);
}

// A run killed before the payout's save and one killed just after it: the coins and the
// reward's id reach the file in one save, so the next start finds neither or both, and a late
// repeat of the report pays nothing.
TEST(BankDeathTest, ARunCutShortAroundThePayoutNeverPaysTwice) {
    // In this style the child process runs the test binary again instead of continuing from a bare
    // fork, so it repeats the setup above the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool saved;
    };
    for (const Case c : {Case{"before the save", false}, Case{"after the save", true}}) {
        SCOPED_TRACE(c.what);
        const std::string dir = testing::fresh_folder(std::string("cut_") + (c.saved ? "a" : "b"));
        {
            // Puts a known 1000 coins in the file first. BankRun sets its 1000 in memory only, so
            // without this save the "before" case would have no stored balance to fall back to.
            MenuRun first(dir);
            first.state.profile.coin = 1000;
            (void)first.storage.profiles.save_user_profile(first.state.profile);
        }
        // Both cuts leave with code 3, so the exit code does not tell them apart; the stored coins
        // checked below do. _Exit runs no destructors or exit handlers, so nothing gets written on
        // the way out.
        EXPECT_EXIT(
            {
                BankRun run(dir);
                if (!c.saved) run.bank.between_payout_and_save = [] { std::_Exit(3); };
                run.bank.show_rewarded();
                run.pump();
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(3), "");
        MenuRun next(dir);
        EXPECT_EQ(next.state.profile.coin, c.saved ? 1100 : 1000);
        FakeVideoService video;
        Bank bank(next.state, next.rt, video, {"app", "unit"});
        // The id must equal the one the child's fake reported. After an early cut it is unknown
        // and pays 1000 + 100; after a late cut the stored ledger holds it and the coins stay at
        // 1100.
        bank.on_video_event({VideoEvent::Kind::reward, 100, "fake-1"});
        EXPECT_EQ(next.state.profile.coin, 1100) << "paid once, whichever side the cut fell";
        EXPECT_EQ(next.stored_coin(), 1100);
        bank.on_video_event({VideoEvent::Kind::reward, 100, "fake-1"});
        EXPECT_EQ(next.state.profile.coin, 1100);
    }
}

// The desktop service: the card counts down and grants the configured amount only at its
// end; skipping it earlier pays nothing; either way it closes and the next one is ready.
TEST(SponsorVideo, GrantsTheConfiguredAmountOnlyWhenTheCountdownHasRunOut) {
    struct Case {
        const char* what;
        int frames_before_close;
        std::int64_t paid;
    };
    // The settings below give a countdown of 5 seconds, which is 300 frames at 60 a second, and a
    // grant of 70 coins. The second case stops at 298, still short of the end.
    const Case cases[] = {{"skipped at once", 1, 0},
                          {"skipped just before the end", 5 * 60 - 2, 0},
                          {"watched to the end", 5 * 60, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two cases pay 0, so the frame count is added to keep their folders apart: "sponsor_01"
        // and "sponsor_0298".
        MenuRun run(testing::fresh_folder(std::string("sponsor_") + std::to_string(c.paid) +
                                          std::to_string(c.frames_before_close)));
        SponsorVideo video(run.rt, SponsorSettings{5, 70});
        Bank bank(run.state, run.rt, video, {"app", "unit"});
        run.state.profile.coin = 1000;
        bank.start();
        // The preparation asked for by start() is reported only when the service is pumped, so
        // this must come before show_rewarded().
        video.pump();
        ASSERT_TRUE(video.is_ready());
        bank.show_rewarded();
        auto* card = run.rt.find_first<SponsorCard>();
        ASSERT_NE(card, nullptr);
        EXPECT_FALSE(video.is_ready());
        EXPECT_EQ(run.state.session.game_clickable, 0) << "the card holds the screen's input";
        for (int i = 0; i < c.frames_before_close; ++i) {
            video.pump();
            run.rt.step_frame();
        }
        EXPECT_EQ(card->finished(), c.paid > 0);
        // The button's position is in the room's coordinates while the tap is given relative to
        // the view, hence the subtraction of the view's origin.
        const auto& v = run.rt.view(run.rt.visible_view());
        run.tap_at(card->button_x() - v.x, card->button_y() - v.y);
        video.pump();
        run.rt.step_frame();
        // Looked up afresh, because the card pointer must not be used once the card has closed.
        EXPECT_EQ(run.rt.find_first<SponsorCard>(), nullptr);
        EXPECT_EQ(run.state.profile.coin, 1000 + c.paid);
        EXPECT_EQ(run.state.session.game_clickable, 1);
        EXPECT_TRUE(video.is_ready()) << "closing asks for the next card";
    }
}

TEST(SponsorVideo, TheBankButtonUnderTheCardDoesNothing) {
    MenuRun run(testing::fresh_folder("sponsor_bank_under"));
    SponsorVideo video(run.rt, SponsorSettings{5, 70});
    Bank bank(run.state, run.rt, video, {"app", "unit"});
    bank.start();
    video.pump();
    auto* button = run.rt.create<BankButton>(0, 769, bank);
    // More than the 20 frames of the slide, so the button is at rest when it is tapped.
    run.frames(25);
    run.tap(*button);
    video.pump();
    ASSERT_NE(run.rt.find_first<SponsorCard>(), nullptr);
    // The press still reaches the button, as on_press() does not look at game_clickable. The
    // bank's showing flag stops it; without that flag the bank would find no ready video and open
    // its message.
    run.tap(*button);
    video.pump();
    run.frames(2);
    EXPECT_EQ(run.rt.find_first<ui::MessageDialog>(), nullptr);
    EXPECT_EQ(run.rt.count("sponsor_card"), 1);
    EXPECT_TRUE(bank.showing());
}

TEST(SponsorVideo, ACardDiscardedWithItsScreenClosesWithoutAReward) {
    MenuRun run(testing::fresh_folder("sponsor_discarded"));
    SponsorVideo video(run.rt, SponsorSettings{5, 70});
    Bank bank(run.state, run.rt, video, {"app", "unit"});
    run.state.profile.coin = 1000;
    bank.start();
    video.pump();
    bank.show_rewarded();
    run.frames(10);
    // Leaves the screen after 10 of the 300 frames, so the card goes without a tap and before its
    // reward is due.
    run.rt.goto_screen("game_list");
    video.pump();
    EXPECT_EQ(run.state.profile.coin, 1000);
    // Shows that the close was still reported: the closed event is what makes the bank ask for
    // another video.
    EXPECT_TRUE(video.is_ready());
}

}  // namespace
}  // namespace tavrik::rewards
