// Two devices against a real tavrik-cloud with its matchmaking side, on loopback, each with its
// own data folder and client: matches started from the menu through the new-game cards, paired
// by the cloud, played on the game screen and ended on the game info dialog, all by touches;
// then the winner, coins, trophies and statistics compared with the winner rule on both devices
// and in the cloud.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"
#include "game/game_info_dialog.h"
#include "game/game_screen.h"
#include "game/peg.h"
#include "screens/cloud_player_fixture.h"
#include "screens/game_list.h"
#include "screens/new_game.h"
#include "screens/set_color.h"
#include "server/match/testing/match_fixture.h"
#include "storage/game_store.h"
#include "ui/dialogs.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using testing::GamePlayer;

// What one device held when its game screen opened, so the settlement can be compared with it.
struct Before {
    std::int64_t coin = 0, trophy = 0;
    std::int64_t wins = 0, completed = 0;
};

class DuelFlowTest : public server::match::testing::MatchFixture {
protected:
    void adjust_match(server::match::MatchOptions& o) override {
        // The two players pair with each other; the bot must not take either waiting game.
        o.bot.delay_ms = 600000;
        o.bot.guess_ms = 600000;
    }
    void SetUp() override {
        MatchFixture::SetUp();
        if (HasFatalFailure()) return;
        host = std::make_unique<GamePlayer>(port(), m_clock, true);
        guest = std::make_unique<GamePlayer>(port(), m_clock, true);
        host->sign_in("Ann", "3");
        guest->sign_in("Bea", "7");
        // The push that tells the waiting host of its opponent needs the device tokens.
        ASSERT_TRUE(both_until([&] {
            return admin_get("users/" + host->uid + "/fcm").is_object() &&
                   admin_get("users/" + guest->uid + "/fcm").is_object();
        }));
    }
    void TearDown() override {
        host.reset();
        guest.reset();
        MatchFixture::TearDown();
    }

    void step_both() {
        host->step();
        guest->step();
    }
    // Steps both devices until `done` holds; false after 20 s of real time.
    bool both_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            step_both();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) step_both();
    }
    // Taps on one device while the other goes on stepping.
    void tap(GamePlayer& p, const engine::Element& e) {
        other(p).step();
        p.tap(e);
        other(p).step();
    }
    GamePlayer& other(GamePlayer& p) { return &p == host.get() ? *guest : *host; }
    static float band_y(const GamePlayer& p) {
        return static_cast<float>(p.rt.metrics().centerY) +
               40 * static_cast<float>(p.rt.metrics().adjustedScale);
    }
    // A slow drag of one card toward the last card; it snaps to the next card.
    void swipe_to_next(GamePlayer& p) {
        p.drag(600, band_y(p), 200, band_y(p), 30);
        frames(110);
    }

    // From the menu: the play button, the game type's card, the challenge card of `length`
    // pegs, and for X-Change the code set peg by peg; ends on the matchmaking screen.
    void start_match(GamePlayer& p, int type, int length, const std::string& code = "") {
        ASSERT_TRUE(both_until([&] { return p.rt.screen() == "menu"; }));
        frames(40);
        ASSERT_NE(p.rt.find("play_button"), nullptr);
        tap(p, *p.rt.find("play_button"));
        if (p.rt.screen() == "game_list") {
            frames(60);
            tap(p, *p.rt.find("new_game_button"));
        }
        ASSERT_TRUE(both_until([&] { return p.rt.screen() == "select_game"; }));
        frames(40);
        for (int i = 0; i < type; ++i) swipe_to_next(p);
        p.tap_at(320, band_y(p));
        ASSERT_TRUE(both_until([&] { return p.rt.screen() == "select_challenge"; }));
        frames(60);
        for (int i = 0; i < length - 4; ++i) swipe_to_next(p);
        auto* play = p.rt.find_all<ChallengePlayButton>().at(static_cast<std::size_t>(length - 4));
        tap(p, *play);
        if (type == core::k_type_xchange) set_code(p, code);
        ASSERT_TRUE(both_until([&] { return p.rt.screen() == "game_matching"; }));
    }
    // Places the pegs of `code` on the code-setting screen and confirms it.
    void set_code(GamePlayer& p, const std::string& code) {
        ASSERT_TRUE(both_until([&] { return p.rt.screen() == "set_color"; }));
        frames(110);  // the bottom frame slides up and the tray grows
        for (char c : code) {
            if (c == ',') continue;
            SetPeg* peg = nullptr;
            for (SetPeg* s : p.rt.find_all<SetPeg>())
                if (s->guessNum < 0 && s->color == c - '0' && !s->flying()) peg = s;
            ASSERT_NE(peg, nullptr) << "no tray peg of colour " << c;
            tap(p, *peg);
            frames(3);
        }
        frames(40);
        ASSERT_EQ(p.state.session.submitReady, 1);
        tap(p, *p.rt.find("set_color_button"));
    }
    // The first to ask is told its game waits; dismissing that opens the game list.
    void wait_as_host() { told_to_wait(*host); }
    void told_to_wait(GamePlayer& p) {
        ASSERT_TRUE(both_until([&] { return p.rt.find("message_ok_button") != nullptr; }));
        frames(30);  // the message pops in
        tap(p, *p.rt.find("message_ok_button"));
        // The fee is counted off, then the list opens.
        ASSERT_TRUE(both_until([&] { return p.rt.screen() == "game_list"; }));
    }
    // The guest is matched and presses the matching screen's play button; the host's list
    // learns of the opponent by push and its row opens the same game.
    void enter_games() {
        GamePlayer& g = *guest;
        ASSERT_TRUE(both_until([&] { return g.rt.find("find_match_play_button") != nullptr; }))
            << g.rt.screen() << " message " << (g.message() ? g.message()->txt : "-") << "\n"
            << admin_get("games").dump();
        frames(30);  // the play button pops in
        tap(g, *g.rt.find("find_match_play_button"));
        ASSERT_TRUE(both_until([&] { return g.rt.screen() == "game"; }));
        open_from_list(*host, g.state.session.gameId);
        ASSERT_FALSE(HasFatalFailure());
        note_before();
    }
    void note_before() {
        host_before = before(*host);
        guest_before = before(*guest);
    }
    static std::string rows(GamePlayer& h) {
        std::string out;
        for (GameListRow* r : h.rt.find_all<GameListRow>()) out += r->gameId + " ";
        for (const auto& g : h.state.games.data)
            out += "[" + g.id.to_text() + " " + g.p2.to_text() + "]";
        return out;
    }
    // Waits for the game list's row of `id` with its opponent known and opens it.
    void open_from_list(GamePlayer& h, const std::string& id) {
        ASSERT_TRUE(both_until([&] { return h.rt.screen() == "game_list"; }));
        GameListRow* row = nullptr;
        ASSERT_TRUE(both_until([&] {
            row = nullptr;
            for (GameListRow* r : h.rt.find_all<GameListRow>())
                if (r->gameId == id) row = r;
            const core::GameRecord* rec = h.record(id);
            return row && rec && rec->p2.to_text() == other(h).uid;
        })) << "the list never showed "
            << id << " " << rows(h) << "\n"
            << admin_get("games").dump();
        frames(60);  // the rows slide in
        tap(h, *row);
        ASSERT_TRUE(both_until([&] { return h.rt.screen() == "game"; }));
        ASSERT_EQ(h.state.session.gameId, id);
    }
    static int category(const GamePlayer& p) {
        return core::category_index(p.state.session.gameType, p.state.session.colorNum);
    }
    static Before before(const GamePlayer& p) {
        const auto c = static_cast<std::size_t>(category(p));
        return {p.state.profile.coin, p.state.profile.trophy, p.state.profile.totalWinArray[c],
                p.state.profile.totalCompletedArray[c]};
    }

    static game::Peg* tray_peg(GamePlayer& p, int colour) {
        for (game::Peg* g : p.rt.find_all<game::Peg>())
            if (g->color == colour && g->in_tray() && g->grown() && !g->busy()) return g;
        return nullptr;
    }
    static bool tray_ready(GamePlayer& p) {
        for (int c = 0; c < p.state.session.totalColor; ++c)
            if (!tray_peg(p, c)) return false;
        return true;
    }
    // Taps the pegs of `guess` from the tray and presses the guess button.
    void play_guess(GamePlayer& p, const std::vector<int>& guess) {
        const int row = p.state.session.own.rows;
        ASSERT_TRUE(both_until([&] { return tray_ready(p); }));
        for (int colour : guess) {
            ASSERT_TRUE(both_until([&] { return tray_peg(p, colour) != nullptr; }));
            tap(p, *tray_peg(p, colour));
        }
        ASSERT_TRUE(both_until([&] { return p.state.session.submitReady == 1; }));
        tap(p, *p.rt.find(game::names::guess));
        ASSERT_TRUE(both_until([&] { return p.state.session.own.rows == row + 1; }));
    }
    // The code this device breaks, and a guess that misses it in every hole.
    static std::vector<int> answer(const GamePlayer& p) {
        const auto& s = p.state.session;
        const auto pegs = core::parse_code(s.own.code, s.colorNum, s.totalColor);
        EXPECT_TRUE(pegs.ok()) << s.own.code;
        std::vector<int> out;
        for (int i = 0; i < s.colorNum; ++i)
            out.push_back(pegs.value()[static_cast<std::size_t>(i)]);
        return out;
    }
    static std::vector<int> miss(const GamePlayer& p) {
        std::vector<int> out = answer(p);
        for (int& c : out) c = (c + 1) % p.state.session.totalColor;
        return out;
    }
    // `misses` wrong guesses then the code.
    void solve(GamePlayer& p, int misses) {
        for (int i = 0; i < misses; ++i) play_guess(p, miss(p));
        play_guess(p, answer(p));
    }
    // Closes the end-of-game dialog of each device as it opens, until both show the game info
    // dialog of the decided game with its rematch button.
    void reach_info_dialogs() {
        auto close_complete = [](GamePlayer& p) {
            for (auto* d : p.rt.find_all<ui::PopupDialog>())
                if (d->name() == "game_complete_dialog" &&
                    d->phase() == ui::PopupDialog::Phase::open)
                    for (auto* b : p.rt.find_all<ui::DialogButton>())
                        if (b->name() == "close_button" && b->dialog() == d) {
                            p.tap(*b);
                            return;
                        }
        };
        auto shown = [](GamePlayer& p) {
            auto* d = p.rt.find_first<game::GameInfoDialog>();
            return d && d->phase() == ui::PopupDialog::Phase::open &&
                   p.rt.find(game::names::rematch_button) && p.state.session.gamePaid == 1;
        };
        ASSERT_TRUE(both_until([&] {
            close_complete(*host);
            close_complete(*guest);
            return shown(*host) && shown(*guest);
        })) << describe(*host)
            << "\n"
            << describe(*guest) << "\n"
            << admin_get(node_path()).dump();
    }
    static std::string describe(GamePlayer& p) {
        auto* d = p.rt.find_first<game::GameInfoDialog>();
        return p.rt.screen() + " info " + (d ? std::to_string(static_cast<int>(d->phase())) : "-") +
               " rematch " + std::to_string(p.rt.count(game::names::rematch_button)) + " paid " +
               std::to_string(p.state.session.gamePaid) + " complete " +
               std::to_string(p.rt.count("game_complete_dialog")) + " states " +
               std::to_string(core::state_code(p.state.session.own.state)) + "/" +
               std::to_string(core::state_code(p.state.session.opponent.state)) + " details " +
               (d ? std::to_string(d->gameDetails) + " winner " + std::to_string(d->winner) : "");
    }
    // The winner rule on both devices agrees with `host_wins`; the winner gained the prize and
    // `trophies`, the loser lost the trophies; each was paid once, the cloud's profiles say the
    // same, and the cloud's winner text names the same side.
    void check_outcome(bool host_wins, std::int64_t trophies, const std::string& path) {
        const int h = core::check_winner(host->state.session, m_clock);
        const int g = core::check_winner(guest->state.session, m_clock);
        EXPECT_EQ(h, host_wins ? core::k_winner_local : core::k_winner_opponent);
        EXPECT_EQ(g, host_wins ? core::k_winner_opponent : core::k_winner_local);
        const auto& s = host->state.session;
        const int index = core::challenge_index(s.colorNum);
        const std::int64_t prize = storage::get_game_reward(host->state.config, s.gameType, index);
        const auto c = static_cast<std::size_t>(category(*host));
        struct Side {
            GamePlayer& p;
            const Before& b;
            bool won;
        };
        for (const Side& side :
             {Side{*host, host_before, host_wins}, Side{*guest, guest_before, !host_wins}}) {
            SCOPED_TRACE(side.p.uid == host->uid ? "host" : "guest");
            const storage::Profile& pr = side.p.state.profile;
            EXPECT_EQ(pr.coin, side.b.coin + (side.won ? prize : 0));
            EXPECT_EQ(pr.trophy, side.b.trophy + (side.won ? trophies : -trophies));
            EXPECT_EQ(pr.totalWinArray[c], side.b.wins + (side.won ? 1 : 0));
            EXPECT_EQ(pr.totalCompletedArray[c], side.b.completed + 1);
            EXPECT_EQ(side.p.record(s.gameId), nullptr) << "a decided game leaves the list";
            // The cloud's copy of the profile says the same.
            ASSERT_TRUE(both_until([&] {
                const json u = admin_get("users/" + side.p.uid + "/profile");
                return u.value("coin", std::int64_t{-1}) == pr.coin &&
                       u.value("trophy", std::int64_t{-1}) == pr.trophy;
            })) << admin_get("users/" + side.p.uid).dump();
        }
        ASSERT_TRUE(both_until([&] {
            const json w = admin_get(path + "/winner");
            return w.is_string() && w.get<std::string>().rfind(host_wins ? "1_" : "2_", 0) == 0;
        })) << admin_get(path).dump();
        // Nothing pays twice as the devices go on.
        const std::int64_t hc = host->state.profile.coin, gc = guest->state.profile.coin;
        frames(120);
        EXPECT_EQ(host->state.profile.coin, hc);
        EXPECT_EQ(guest->state.profile.coin, gc);
    }
    std::string node_path() const {
        const auto& s = host->state.session;
        return "games/" + std::to_string(s.gameType) + "_" + std::to_string(s.colorNum) + "/" +
               s.gameId;
    }

    std::unique_ptr<GamePlayer> host, guest;
    Before host_before, guest_before;
};

TEST_F(DuelFlowTest, AnXChangeMatchOfFiveIsSettledAlikeOnBothDevicesAndInTheCloud) {
    // X-Change of 5 pegs: the host asks first and waits; the guest's request pairs with it.
    start_match(*host, core::k_type_xchange, 5, "0,1,2,3,4");
    ASSERT_FALSE(HasFatalFailure());
    wait_as_host();
    ASSERT_FALSE(HasFatalFailure());
    start_match(*guest, core::k_type_xchange, 5, "4,4,3,3,2");
    ASSERT_FALSE(HasFatalFailure());
    enter_games();
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = node_path();
    EXPECT_EQ(admin_get(first + "/p1").value("uid", ""), host->uid);
    EXPECT_EQ(host->state.session.own.code, "4,4,3,3,2") << "the host breaks the guest's code";
    EXPECT_EQ(guest->state.session.own.code, "0,1,2,3,4");
    solve(*host, 1);
    solve(*guest, 2);
    reach_info_dialogs();
    ASSERT_FALSE(HasFatalFailure());
    check_outcome(true, 4, first);  // X-Change of 5: 2 x (5 - 3) trophies

    // The rematch: each side asks from its dialog and sets the code the other will break; the
    // matchmaking side's next pass pairs the two requests into the next game, host kept.
    auto ask_rematch = [&](GamePlayer& p, const std::string& code) {
        tap(p, *p.rt.find(game::names::rematch_button));
        set_code(p, code);
        ASSERT_TRUE(both_until([&] { return p.rt.find("message_ok_button") != nullptr; }))
            << p.rt.screen();
    };
    ask_rematch(*host, "1,1,2,2,3");
    ASSERT_FALSE(HasFatalFailure());
    ask_rematch(*guest, "3,3,2,2,1");
    ASSERT_FALSE(HasFatalFailure());
    const std::string first_id = first.substr(first.rfind('/') + 1);
    json rematch;
    ASSERT_TRUE(both_until([&] {
        service().run_sweep();
        const json games = admin_get("games/2_5");
        for (const auto& [id, game] : games.items())
            if (id != first_id && game.is_object()) rematch = game;
        return rematch.is_object();
    })) << admin_get("games").dump();
    EXPECT_EQ(rematch["p1"].value("uid", ""), host->uid) << "the host stays the host";
    EXPECT_EQ(rematch["p2"].value("uid", ""), guest->uid);
    EXPECT_EQ(rematch["p1"].value("puzzle", ""), "3,3,2,2,1") << "the guest's code for the host";
    EXPECT_EQ(rematch["p2"].value("puzzle", ""), "1,1,2,2,3");
}

TEST_F(DuelFlowTest, ACommonMatchOfFourIsSettledAlikeOnBothDevicesAndInTheCloud) {
    start_match(*host, core::k_type_common, 4);
    ASSERT_FALSE(HasFatalFailure());
    wait_as_host();
    ASSERT_FALSE(HasFatalFailure());
    start_match(*guest, core::k_type_common, 4);
    ASSERT_FALSE(HasFatalFailure());
    enter_games();
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = node_path();
    EXPECT_EQ(host->state.session.own.code, guest->state.session.own.code) << "one code for both";
    solve(*host, 2);
    solve(*guest, 1);
    reach_info_dialogs();
    ASSERT_FALSE(HasFatalFailure());
    check_outcome(false, 1, path);  // Common of 4: 1 x (4 - 3) trophies
}

}  // namespace
}  // namespace tavrik::screens
