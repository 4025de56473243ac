// The message dialogs' effects over the real profile: a MATCH_CREATED entry fee is charged,
// saved and counted down in the coin counter's entry mode, which then opens the game list.
#include <gtest/gtest.h>

#include "rewards/profile_effects.h"
#include "rewards/rewards_test_fixture.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"

namespace tavrik::rewards {
namespace {

TEST(ProfileEffects, AnEntryFeeIsChargedSavedAndCountedBeforeTheGameListOpens) {
    testing::MenuRun run(testing::fresh_folder("effects"));
    ProfileEffects effects(run.state);
    run.state.message_effects = &effects;
    run.state.profile.coin = 5000;
    run.state.session.gameType = 1;  // Common, 6 pegs: the fee table's entry 1 x 5 + 2
    ui::raise_message(run.rt, "Game created", ui::MATCH_CREATED, 2);
    run.frames(40);  // popped in
    ASSERT_NE(run.rt.find("message_ok_button"), nullptr);
    run.tap(*run.rt.find("message_ok_button"));
    for (int i = 0; i < 60 && run.rt.find_first<ui::MessageDialog>(); ++i) run.frames(1);
    ASSERT_EQ(run.rt.find_first<ui::MessageDialog>(), nullptr);
    const std::int64_t fee = storage::get_entry_fee(run.state.config, 1, 2);
    ASSERT_GT(fee, 0);
    EXPECT_EQ(run.state.profile.coin, 5000 - fee);
    EXPECT_EQ(run.stored_coin(), 5000 - fee);
    ASSERT_TRUE(run.counter()->counting());
    EXPECT_EQ(run.counter()->entry, 1);
    run.frames(51);
    EXPECT_EQ(run.rt.screen(), "game_list");
}

}  // namespace
}  // namespace tavrik::rewards
