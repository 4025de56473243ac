// The message dialogs' effects over the real profile: dismissing MATCH_CREATED moves no coins
// (the fee left with the waiting record) but counts the coin counter down to them in its entry
// mode, which then opens the game list.
#include <gtest/gtest.h>

#include "rewards/profile_effects.h"
#include "rewards/rewards_test_fixture.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"

namespace tavrik::rewards {
namespace {

TEST(ProfileEffects, TheFeeTakenWithTheRecordIsCountedBeforeTheGameListOpens) {
    testing::MenuRun run(testing::fresh_folder("effects"));
    ProfileEffects effects(run.state);
    run.state.message_effects = &effects;
    run.state.profile.coin = 5000;
    run.frames(1);
    run.counter()->currentCoin = 5000;
    // The fee was taken with the waiting record, before the message was raised.
    run.state.profile.coin = 4400;
    ASSERT_TRUE(run.storage.profiles.save_user_profile(run.state.profile).ok());
    ui::raise_message(run.rt, "Game created", ui::MATCH_CREATED, 2);
    run.frames(40);  // popped in
    ASSERT_NE(run.rt.find("message_ok_button"), nullptr);
    run.tap(*run.rt.find("message_ok_button"));
    for (int i = 0; i < 60 && run.rt.find_first<ui::MessageDialog>(); ++i) run.frames(1);
    ASSERT_EQ(run.rt.find_first<ui::MessageDialog>(), nullptr);
    EXPECT_EQ(run.state.profile.coin, 4400);
    EXPECT_EQ(run.stored_coin(), 4400);
    ASSERT_TRUE(run.counter()->counting());
    EXPECT_EQ(run.counter()->oldCoin, 5000);
    EXPECT_EQ(run.counter()->targetCoin, 4400);
    EXPECT_EQ(run.counter()->entry, 1);
    run.frames(51);
    EXPECT_EQ(run.rt.screen(), "game_list");
}

}  // namespace
}  // namespace tavrik::rewards
