// The daily screen against a real tavrik-cloud on loopback serving daily_guess_http as the
// cloud program registers it: guesses made with the screen's touches, the cloud's answer on
// the board, and a solve that shows the player ranked among the day's results.
#include "screens/daily_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/peg_art.h"
#include "core/clock.h"
#include "online/test_cloud.h"
#include "screens/cloud_player_fixture.h"
#include "server/daily/daily_service.h"

namespace tavrik::screens {
namespace {

using testing::GamePlayer;

std::uint16_t port_of(const std::string& url) {
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// std::stoi stops at the comma, so each pass reads one number and the loop step moves past the
// comma: "4,0,12" gives 4, 0, 12. An empty string gives an empty vector.
std::vector<int> colours_of(const std::string& code) {
    std::vector<int> out;
    for (std::size_t at = 0; at < code.size(); at = code.find(',', at) + 1) {
        out.push_back(std::stoi(code.substr(at)));
        // Needed to end the loop: after the last number find returns npos, and npos + 1 wraps to
        // 0, which would start the text again.
        if (code.find(',', at) == std::string::npos) break;
    }
    return out;
}

// The key pegs of `guess` against `code`.
std::pair<int, int> score(const std::vector<int>& guess, const std::vector<int>& code) {
    // `common` counts the pegs that match by colour wherever they stand, taking the smaller count
    // of each colour, so the exact matches are in it and come off for white. Guess 0,1,2,3,4
    // against 0,0,1,2,2 has 1 black and 3 in common, so the result is {1, 2}. `guess` must be at
    // least as long as `code`.
    int black = 0, common = 0;
    for (std::size_t i = 0; i < code.size(); ++i) black += guess[i] == code[i];
    for (int c = 0; c < protocol::k_daily_colours; ++c)
        common += std::min(std::count(guess.begin(), guess.end(), c),
                           std::count(code.begin(), code.end(), c));
    return {black, common - black};
}

class DailyScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        daily.start();
        cloud.server().set_handler(daily.path(), daily.endpoint());
        player.state.cloud_url = cloud.url();
        player.sign_in("Ann", "3");
        // A fatal assertion in a helper returns only from that helper, so SetUp has to stop
        // itself.
        if (HasFatalFailure()) return;
        const auto* soon = player.rt.find("soon_option");
        ASSERT_NE(soon, nullptr);
        player.frames(30);  // the footer slides in
        player.tap(*soon);
        ASSERT_TRUE(player.step_until([&] { return player.rt.screen() == k_daily; }));
        // The token arrives after the screen opens, and send() refuses a guess until it is there.
        ASSERT_TRUE(player.step_until([&] { return board() && board()->has_token(); }))
            << "no token for the daily guesses";
        // Makes a rank of 0 in the test mean a ranking that was read, not the board's initial
        // value.
        ASSERT_TRUE(player.step_until([&] { return board()->ranking_read(); }));
    }
    void TearDown() override { daily.stop(); }
    DailyBoardView* board() { return player.rt.find_first<DailyBoardView>(); }
    // Sets the row with the colour buttons and sends it with the guess button.
    void guess_by_touch(const std::vector<int>& colours) {
        for (int c : colours) {
            const auto* b = player.rt.find("daily_colour_" + std::to_string(c));
            ASSERT_NE(b, nullptr) << c;
            player.tap(*b);
        }
        // pick() fills the first empty hole, so the last hole is set only if every tap counted;
        // one missed tap would leave it at -1.
        ASSERT_EQ(board()->row_being_set()[protocol::k_daily_length - 1], colours.back());
        player.tap(*player.rt.find("daily_guess_button"));
    }
    std::vector<engine::DrawCmd> drawn() {
        engine::DrawList dl;
        player.rt.draw(dl);
        return dl.commands();
    }
    // Key pegs drawn: the game's black or white key-peg pictures on the board.
    int key_pegs(bool black) {
        // Counts over the whole frame, so the result is the sum of all rows drawn, not of the
        // latest one.
        const art::PegArt pegs = art::make_peg_art(player.rt.images());
        const int want = black ? pegs.key_black : pegs.key_white;
        int n = 0;
        for (const auto& cmd : drawn())
            if (const auto* k = std::get_if<engine::ImageCmd>(&cmd); k && k->image == want) ++n;
        return n;
    }
    // The text must lie within one draw command; words split over two commands are not found.
    bool text_drawn(const std::string& text) {
        for (const auto& cmd : drawn())
            if (const auto* t = std::get_if<engine::TextCmd>(&cmd);
                t && t->text.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string days_code() {
        // The code is read beside the day's results, by replacing the last segment of their path.
        // Anything but a string there gives "".
        const std::string day = online::daily_results_path(clock.now_ms());
        const auto code = cloud.admin_get(day.substr(0, day.rfind('/')) + "/code");
        return code.is_string() ? code.get<std::string>() : "";
    }

    // Declaration order matters: the verifier, the service and the player are built from the
    // members above them, and destruction runs in reverse.
    online::testing::Cloud cloud;
    core::FakeClock clock{1'700'000'000'250};
    std::unique_ptr<server::match::TokenVerifier> verifier =
        server::match::make_local_verifier(cloud.server().identity());
    server::daily::DailyService daily{{&cloud.server().tree_access(), verifier.get(), &clock},
                                      {.seed = 3}};
    GamePlayer player{port_of(cloud.url()), clock};
};

TEST_F(DailyScreenTest, AGuessByTouchIsAnsweredByTheCloudAndASolveShowsThePlayerRanked) {
    EXPECT_EQ(board()->ranking().rank, 0);
    EXPECT_TRUE(text_drawn("Not ranked yet"));

    const std::vector<int> first = {0, 1, 2, 3, 4};
    guess_by_touch(first);
    // A row can be on the board before its answer, so the wait is for the answer itself.
    ASSERT_TRUE(player.step_until([&] {
        return !board()->rows().empty() && board()->rows()[0].answer.has_value();
    })) << board()->status();
    const std::string code = days_code();
    ASSERT_FALSE(code.empty());
    const auto [black, white] = score(first, colours_of(code));
    const online::DailyAnswer answer = *board()->rows()[0].answer;
    EXPECT_EQ(answer.black, black);
    EXPECT_EQ(answer.white, white);
    EXPECT_EQ(answer.guesses, 1);
    // The answer on the board: its key pegs and its words.
    EXPECT_EQ(key_pegs(true), black);
    EXPECT_EQ(key_pegs(false), white);
    EXPECT_TRUE(text_drawn(DailyBoardView::answer_text(answer)));
    // Had the first guess solved the day, the second would be refused and the rest would prove
    // nothing.
    ASSERT_NE(black, protocol::k_daily_length) << "seed 3's code is not the first guess";

    clock.advance_seconds(75);
    guess_by_touch(colours_of(code));
    ASSERT_TRUE(player.step_until([&] { return board()->finished(); })) << board()->status();
    EXPECT_TRUE(board()->rows()[1].answer->solved);
    // The first row stays drawn, so its black pegs add to the full row of the solve: 1 black there
    // would give 1 + k_daily_length.
    EXPECT_EQ(key_pegs(true), black + protocol::k_daily_length);
    // Finishing and being ranked are waited for separately, as the ranking comes from its own
    // read.
    ASSERT_TRUE(player.step_until([&] { return board()->ranking().rank != 0; }));
    const online::DailyBoard& ranked = board()->ranking();
    EXPECT_EQ(ranked.rank, 1);
    ASSERT_EQ(ranked.best.size(), 1u);
    EXPECT_EQ(ranked.best[0].uid, player.uid);
    EXPECT_EQ(ranked.best[0].guesses, 2);
    EXPECT_TRUE(text_drawn("Your place: 1 of 1"));
    EXPECT_TRUE(text_drawn(DailyBoardView::entry_text(1, ranked.best[0])));

    // A solved day takes no more colours, and nothing of it reached the game list.
    player.tap(*player.rt.find("daily_colour_0"));
    // An accepted tap would have put 0 in this hole; -1 means it is still empty.
    EXPECT_EQ(board()->row_being_set()[0], -1);
    EXPECT_EQ(player.state.games.totalGames, 0);

    player.tap(*player.rt.find("back_button"));
    EXPECT_TRUE(player.step_until([&] { return player.rt.screen() == k_menu; }));
}

}  // namespace
}  // namespace tavrik::screens
