// Glicko-2 against the worked example of Glickman's paper, and an idle player's RD.
#include "server/ranked/glicko2.h"

#include <gtest/gtest.h>

#include <map>

#include "server/ranked/ranked_service.h"

namespace tavrik::server::ranked {
namespace {

TEST(Glicko2, ThePublishedExampleComesOutAsPrinted) {
    // A 1500 / 200 / 0.06 player beats a 1400 / 30 one and loses to 1550 / 100 and 1700 / 300,
    // with tau 0.5: 1464.06, RD 151.52, volatility 0.05999.
    const Rating player{1500, 200, 0.06};
    // The literals hold rating, RD and volatility in that order, and each GameResult ends with the
    // score, so one win and two losses enter as a single period.
    const Rating after =
        rate(player,
             {GameResult{Rating{1400, 30, 0.06}, 1}, GameResult{Rating{1550, 100, 0.06}, 0},
              GameResult{Rating{1700, 300, 0.06}, 0}},
             0.5);
    EXPECT_NEAR(after.rating, 1464.06, 0.01);
    EXPECT_NEAR(after.rd, 151.52, 0.01);
    EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}

TEST(Glicko2, OneGameMovesBothNewPlayersApartByTheSameAmount) {
    const Rating fresh{1500, 350, 0.06};
    const Rating winner = rate(fresh, {GameResult{fresh, 1}}, 0.5);
    const Rating loser = rate(fresh, {GameResult{fresh, 0}}, 0.5);
    const Rating drawn = rate(fresh, {GameResult{fresh, 0.5}}, 0.5);
    EXPECT_GT(winner.rating, 1500);
    // Between equal ratings the expected score is 0.5, so a win and a loss miss it by the same
    // half point in opposite directions, and a draw does not miss it at all.
    EXPECT_NEAR(winner.rating - 1500, 1500 - loser.rating, 1e-6);
    EXPECT_NEAR(drawn.rating, 1500, 1e-6);
    EXPECT_LT(winner.rd, 350);
}

TEST(Glicko2, AnIdlePlayersRdGrowsBackButNeverPastTheInitial) {
    const Rating settled{1600, 60, 0.06};
    EXPECT_EQ(after_idle(settled, 0, 350).rd, 60);
    const double one = after_idle(settled, 1, 350).rd;
    // Volatility is on the internal Glicko-2 scale, and 173.7178 brings it to rating points: 0.06
    // becomes about 10.42, and the root of 3600 + 108.64 is about 60.90.
    EXPECT_NEAR(one, std::sqrt(60.0 * 60.0 + (0.06 * 173.7178) * (0.06 * 173.7178)), 1e-6);
    EXPECT_GT(after_idle(settled, 10, 350).rd, one);
    // A million periods would add far more variance than 350 squared, so only the cap can give
    // exactly 350.
    EXPECT_EQ(after_idle(settled, 1000000, 350).rd, 350);
    EXPECT_EQ(after_idle(settled, 1000000, 350).rating, 1600);
}

// "abc" is no number and "-1" lies below the lowest volatility taken, so those two keep 350 and
// 0.06 while the three good entries still apply.
TEST(Glicko2, TheRemoteConfigurationSetsTheParametersAndABadEntryIsIgnored) {
    const std::map<std::string, std::string, std::less<>> entries = {
        {"ranked_initial_rating", "1200"},
        {"ranked_initial_rd", "abc"},
        {"ranked_tau", "0.3"},
        {"ranked_initial_volatility", "-1"},
        {"ranked_rating_period_s", "86400"}};
    const GlickoParameters read = glicko_parameters([&](std::string_view key) {
        auto it = entries.find(key);
        return it != entries.end() ? std::optional<std::string>(it->second) : std::nullopt;
    });
    EXPECT_EQ(read.initial.rating, 1200);
    EXPECT_EQ(read.initial.rd, 350);
    EXPECT_EQ(read.initial.volatility, 0.06);
    EXPECT_EQ(read.tau, 0.3);
    EXPECT_EQ(read.period_s, 86400);
}

}  // namespace
}  // namespace tavrik::server::ranked
