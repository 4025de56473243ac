// A ranked match played by two devices through their screens against a real tavrik-cloud
// started by the test on loopback: both ask from the ranked screen and are paired, every guess
// is scored by the cloud, neither device holds the code before its own side ends, the winner and
// the ratings come from the cloud, and the week's table shows both players.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/cloud_process_fixture.h"
#include "core/clock.h"
#include "platform/files/temp_folder.h"
#include "platform/sdl/gallery_kit.h"
#include "screens/cloud_player_fixture.h"
#include "screens/ranked_screen.h"

namespace tavrik::app {
namespace {

using screens::testing::GamePlayer;
using testing::Cloud;

class RankedRun : public ::testing::Test {
protected:
    void SetUp() override {
        cloud = std::make_unique<Cloud>(TAVRIK_CLOUD_EXE, folder.path() + "/cloud");
        ASSERT_TRUE(cloud->running()) << "tavrik-cloud did not start";
        for (auto* p : {&ann, &bea}) {
            *p = std::make_unique<GamePlayer>(cloud->port(), clock, true);
            (*p)->state.cloud_url = "http://127.0.0.1:" + std::to_string(cloud->port());
        }
        ann->sign_in("Ann", "3");
        bea->sign_in("Bea", "7");
        kit = std::make_unique<platform::GalleryKit>("app_ranked_test");
        shots = kit->ok() && kit->open_canvas(ann->rt.metrics());
        std::filesystem::create_directories(TAVRIK_SHOTS_DIR);
    }
    void TearDown() override {
        ann.reset();
        bea.reset();
        cloud.reset();
    }
    bool both_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            ann->step();
            bea->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ann->step();
            bea->step();
        }
    }
    void shoot(GamePlayer& p, const std::string& name) {
        if (shots) kit->shoot(p.rt, std::string(TAVRIK_SHOTS_DIR) + "/" + name + ".png");
    }
    static screens::RankedHub* hub(GamePlayer& p) {
        return dynamic_cast<screens::RankedHub*>(p.rt.find("ranked"));
    }
    static screens::RankedBoard* board(GamePlayer& p) {
        return dynamic_cast<screens::RankedBoard*>(p.rt.find("ranked_board"));
    }
    void open_hub(GamePlayer& p) {
        p.rt.goto_screen("ranked");
        ASSERT_TRUE(both_until([&] { return hub(p) && hub(p)->read(); }));
        frames(20);
    }
    // Taps the colours of `code` ("0,1,2,3") and the guess button; waits for the cloud's keys.
    void guess(GamePlayer& p, const std::string& code) {
        for (char c : code) {
            if (c == ',') continue;
            auto* colour = p.rt.find(std::string("ranked_colour_") + c);
            ASSERT_NE(colour, nullptr) << c;
            p.tap(*colour);
        }
        const std::size_t before = board(p)->rows().size();
        p.tap(*p.rt.find("ranked_guess_button"));
        ASSERT_TRUE(both_until([&] {
            const auto& rows = board(p)->rows();
            return rows.size() == before + 1 && rows.back().keys.has_value();
        })) << "no keys for "
            << code << ": " << board(p)->status();
    }

    files::TempFolder folder;
    core::SystemClock clock;
    std::unique_ptr<Cloud> cloud;
    std::unique_ptr<GamePlayer> ann, bea;
    std::unique_ptr<platform::GalleryKit> kit;
    bool shots = false;
};

TEST_F(RankedRun, AMatchScoredByTheCloudMovesBothRatingsAndFillsTheWeek) {
    // From the menu's button.
    ASSERT_TRUE(both_until([&] { return ann->rt.find("ranked_button") != nullptr; }));
    frames(60);
    shoot(*ann, "menu_ranked");
    ann->tap(*ann->rt.find("ranked_button"));
    ASSERT_TRUE(both_until([&] { return hub(*ann) && hub(*ann)->read(); }));
    EXPECT_EQ(std::lround(hub(*ann)->stats().rating), 1500) << "a new player's rating";
    ann->tap(*ann->rt.find("ranked_play_4"));
    ASSERT_TRUE(both_until([&] { return hub(*ann)->status().find("Waiting") == 0; }))
        << hub(*ann)->status();
    open_hub(*bea);
    bea->tap(*bea->rt.find("ranked_play_4"));
    ASSERT_TRUE(both_until([&] { return board(*bea) != nullptr; })) << "Bea was not paired";
    const std::string game = bea->state.screens.rankedGame.game;
    // The host learns of the join from its record, and opens the game from its row.
    ASSERT_TRUE(both_until([&] { return ann->rt.find("ranked_open_button") != nullptr; }));
    frames(30);
    shoot(*ann, "ranked_hub");
    ann->tap(*ann->rt.find("ranked_open_button"));
    ASSERT_TRUE(both_until([&] { return board(*ann) != nullptr; }));
    ASSERT_EQ(ann->state.screens.rankedGame.game, game);
    EXPECT_EQ(ann->record(game), nullptr) << "a ranked game is kept apart from the game list";
    EXPECT_EQ(bea->record(game), nullptr);

    // The code, as only the administrator reads it.
    const auto secret = cloud->get("ranked_secret/" + game + "/code");
    ASSERT_TRUE(secret.is_string()) << secret.dump();
    const std::string code = secret.get<std::string>();
    const std::string wrong = code == "0,0,0,0" ? "1,1,1,1" : "0,0,0,0";

    // Ann plays two rows; Bea breaks it at once. Neither holds the code before its side ends.
    guess(*ann, wrong);
    EXPECT_TRUE(board(*ann)->code().empty());
    guess(*bea, code);
    EXPECT_EQ(board(*bea)->code(), code) << "the answer that ends the side names the code";
    EXPECT_TRUE(board(*bea)->side_over());
    ASSERT_TRUE(both_until([&] {
        return board(*ann)->node() &&
               !(board(*ann)->node()->p2.keys.empty() && board(*ann)->node()->p1.keys.size() < 2);
    }));
    EXPECT_TRUE(board(*ann)->code().empty()) << "Ann's side is not over: no code for her";
    frames(30);
    shoot(*ann, "ranked_game");
    guess(*ann, code);
    ASSERT_TRUE(both_until([&] { return board(*ann)->decided(); }));
    frames(30);
    shoot(*ann, "ranked_end");

    // Bea won in fewer guesses: her rating went up, Ann's down, as only the cloud writes them.
    const auto ann_rating = cloud->get("ratings/" + ann->uid);
    const auto bea_rating = cloud->get("ratings/" + bea->uid);
    ASSERT_TRUE(ann_rating.is_object() && bea_rating.is_object());
    EXPECT_LT(ann_rating["rating"].get<double>(), 1500);
    EXPECT_GT(bea_rating["rating"].get<double>(), 1500);
    open_hub(*ann);
    EXPECT_EQ(hub(*ann)->stats().games, 1);
    EXPECT_EQ(hub(*ann)->stats().losses, 1);
    EXPECT_EQ(std::lround(hub(*ann)->stats().rating),
              std::lround(ann_rating["rating"].get<double>()));

    // The week's table, from what the cloud scored, with both and Ann's own place.
    ann->tap(*ann->rt.find("ranked_tables_button"));
    ASSERT_TRUE(both_until([&] {
        auto* t = dynamic_cast<screens::RankedTables*>(ann->rt.find("ranked_tables"));
        return t && t->table().has_value();
    }));
    const auto& table =
        *dynamic_cast<screens::RankedTables*>(ann->rt.find("ranked_tables"))->table();
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].uid, bea->uid) << "a win scores 2 points";
    EXPECT_EQ(table.rows[0].points, 2);
    ASSERT_TRUE(table.own.has_value());
    EXPECT_EQ(table.own->place, 2);
    frames(30);
    shoot(*ann, "ranked_tables");
}

TEST_F(RankedRun, WithoutANetworkARankedGameSaysItIsPlayedOnline) {
    ann->system.connected = false;
    open_hub(*ann);
    EXPECT_EQ(hub(*ann)->status(), screens::k_msg_ranked_online);
    ann->tap(*ann->rt.find("ranked_play_5"));
    frames(5);
    EXPECT_EQ(hub(*ann)->status(), screens::k_msg_ranked_online);
    EXPECT_TRUE(cloud->get("players/" + ann->uid).is_null()) << "nothing was asked";
}

}  // namespace
}  // namespace tavrik::app
