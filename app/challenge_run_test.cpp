// Friend challenges played by three devices against a real tavrik-cloud started by the test on
// loopback: a challenge made from the new-game cards, its code typed by a friend into the code
// box and joined, the host told through the per-player record, a third player and a wrong code
// refused; then a rematch offered to a recent opponent and accepted from the friend's list.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/child_server.h"
#include "core/clock.h"
#include "core/game_types.h"
#include "net/http_transport.h"
#include "online/challenge.h"
#include "platform/files/temp_folder.h"
#include "platform/sdl/gallery_kit.h"
#include "protocol/challenge.h"
#include "protocol/path.h"
#include "screens/cloud_player_fixture.h"
#include "screens/friend_challenge.h"
#include "screens/game_list.h"
#include "screens/set_color.h"
#include "storage/game_store.h"

namespace tavrik::app {
namespace {

using nlohmann::json;
using screens::testing::GamePlayer;

// tavrik-cloud over a folder of the test's own, with no bot (a challenge waits for the friend),
// and the administrator's reads and writes straight to it.
class Cloud {
public:
    explicit Cloud(const std::string& dir)
        : m_process({TAVRIK_CLOUD_EXE, "--port", "0", "--host", "127.0.0.1", "--data", dir,
                     "--no-bot", "--per-address", "100000", "--sweep", "1"}) {
        std::ifstream token(dir + "/admin-token");
        std::getline(token, m_admin);
    }
    std::uint16_t port() const {
        const std::string p = m_process.port();
        return p.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(p));
    }
    bool running() const { return port() != 0 && !m_admin.empty(); }
    json get(const std::string& path) { return send("GET", path, ""); }
    json put(const std::string& path, const json& value) { return send("PUT", path, value.dump()); }

private:
    json send(const std::string& method, const std::string& path, std::string body) {
        net::HttpRequest req;
        req.method = method;
        req.url = m_process.url() + "/" + path + ".json?auth=" + protocol::percent_encode(m_admin);
        req.body = std::move(body);
        req.timeout_ms = 5000;
        bool done = false;
        json out;
        m_http.start(std::move(req), [&](net::HttpResponse&& r) {
            done = true;
            if (r.ok()) out = json::parse(r.body, nullptr, false);
            if (out.is_discarded()) out = nullptr;
        });
        while (!done) {
            m_http.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }
    ChildServer m_process;
    std::string m_admin;
    net::HttpTransport m_http;
};

class ChallengeRun : public ::testing::Test {
protected:
    void SetUp() override {
        cloud = std::make_unique<Cloud>(folder.path() + "/cloud");
        ASSERT_TRUE(cloud->running()) << "tavrik-cloud did not start";
        for (auto* p : {&ann, &bea, &cat}) {
            *p = std::make_unique<GamePlayer>(cloud->port(), clock, true);
            (*p)->state.cloud_url = "http://127.0.0.1:" + std::to_string(cloud->port());
        }
        ann->sign_in("Ann", "3");
        bea->sign_in("Bea", "7");
        cat->sign_in("Cat", "5");
        kit = std::make_unique<platform::GalleryKit>("app_challenge_test");
        shots = kit->ok() && kit->open_canvas(ann->rt.metrics());
        std::filesystem::create_directories(k_shots);
    }
    void TearDown() override {
        ann.reset();
        bea.reset();
        cat.reset();
        cloud.reset();
    }

    // Steps every device until `done` holds; false after 20 s of real time.
    bool all_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            for (auto* p : {&ann, &bea, &cat}) (*p)->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            for (auto* p : {&ann, &bea, &cat}) (*p)->step();
    }
    void shoot(GamePlayer& p, const std::string& name) {
        if (shots) kit->shoot(p.rt, std::string(k_shots) + "/" + name + ".png");
    }
    static screens::FriendsController* friends(GamePlayer& p) {
        return dynamic_cast<screens::FriendsController*>(p.rt.find("friends"));
    }
    static screens::ChallengeHost* host_screen(GamePlayer& p) {
        return dynamic_cast<screens::ChallengeHost*>(p.rt.find("challenge_host"));
    }
    // The friends screen with its lists read.
    void open_friends(GamePlayer& p) {
        p.rt.goto_screen("friends");
        ASSERT_TRUE(all_until([&] { return friends(p) && friends(p)->lists_read(); }));
        frames(30);
    }
    // Types `text` into the code box, as the keyboard does, and taps Join.
    void type_and_join(GamePlayer& p, const std::string& text) {
        auto* box = dynamic_cast<screens::CodeBox*>(p.rt.find("code_box"));
        ASSERT_NE(box, nullptr);
        while (!box->code.empty()) {
            engine::InputEvent back;
            back.kind = engine::InputEvent::Kind::key;
            back.key.key = engine::Key::backspace;
            p.rt.push_input(back);
            p.step();
        }
        engine::InputEvent typed;
        typed.kind = engine::InputEvent::Kind::text;
        typed.text = text;
        p.rt.push_input(typed);
        p.step();
        p.tap(*p.rt.find("join_button"));
    }
    // Places the pegs of `code` on the code-setting screen and confirms it.
    void set_code(GamePlayer& p, const std::string& code) {
        ASSERT_TRUE(all_until([&] { return p.rt.screen() == "set_color"; }));
        frames(110);  // the bottom frame slides up and the tray grows
        for (char c : code) {
            if (c == ',') continue;
            screens::SetPeg* peg = nullptr;
            for (screens::SetPeg* s : p.rt.find_all<screens::SetPeg>())
                if (s->guessNum < 0 && s->color == c - '0' && !s->flying()) peg = s;
            ASSERT_NE(peg, nullptr) << "no tray peg of colour " << c;
            p.tap(*peg);
            frames(3);
        }
        frames(40);
        ASSERT_EQ(p.state.session.submitReady, 1);
        p.tap(*p.rt.find("set_color_button"));
    }
    // Makes a challenge with four pegs from the new-game cards, as the host taps it (in X-Change
    // with `code` set for the friend).
    std::string make_challenge(GamePlayer& p, int type = core::k_type_common,
                               const std::string& code = "") {
        p.rt.goto_screen("menu");
        p.state.session.gameType = type;
        p.rt.goto_screen("select_challenge");
        frames(90);
        auto buttons = p.rt.find_all<screens::FriendChallengeButton>();
        EXPECT_EQ(buttons.size(), 5u);
        if (buttons.empty()) return "";
        shoot(p, "challenge_cards");
        p.tap(*buttons.front());
        if (type == core::k_type_xchange) set_code(p, code);
        EXPECT_TRUE(all_until([&] { return host_screen(p) && !host_screen(p)->code().empty(); }))
            << "no code came back";
        return host_screen(p) ? host_screen(p)->code() : "";
    }

    static constexpr const char* k_shots = TAVRIK_SHOTS_DIR;
    files::TempFolder folder;
    core::SystemClock clock;
    std::unique_ptr<Cloud> cloud;
    std::unique_ptr<GamePlayer> ann, bea, cat;
    std::unique_ptr<platform::GalleryKit> kit;
    bool shots = false;
};

TEST_F(ChallengeRun, AFriendJoinsByCodeAndNobodyElseCan) {
    const std::int64_t fee = ann->fee(core::k_type_common, 4);
    const std::string code = make_challenge(*ann);
    ASSERT_TRUE(protocol::normal_challenge_code(code)) << code;
    const std::string game = host_screen(*ann)->game_id();
    EXPECT_EQ(host_screen(*ann)->link(), protocol::challenge_link(ann->state.cloud_url, code));
    ASSERT_NE(ann->record(game), nullptr) << "the waiting game is stored";
    EXPECT_EQ(ann->state.profile.coin, screens::testing::k_coins - fee) << "the fee, once";
    frames(60);
    shoot(*ann, "challenge_code");

    // A text that is no code is refused before anything is asked; an unknown code by the cloud.
    open_friends(*bea);
    type_and_join(*bea, "AB1");
    EXPECT_EQ(friends(*bea)->status(), online::k_msg_not_a_code);
    type_and_join(*bea, code == "ZZZZZZ" ? "YYYYYY" : "ZZZZZZ");
    ASSERT_TRUE(all_until([&] { return !friends(*bea)->busy(); }));
    EXPECT_EQ(friends(*bea)->status(), online::k_msg_code_unknown);
    shoot(*bea, "challenge_wrong_code");

    // The friend types the code in small letters: the box keeps capitals.
    std::string low = code;
    for (char& c : low) c = static_cast<char>(c - 'A' + 'a');
    type_and_join(*bea, low);
    ASSERT_TRUE(all_until([&] { return !friends(*bea)->joined_game().empty(); }))
        << "status: " << friends(*bea)->status();
    EXPECT_EQ(friends(*bea)->joined_game(), game);
    EXPECT_EQ(bea->state.profile.coin, screens::testing::k_coins - fee) << "the same fee";
    ASSERT_NE(bea->record(game), nullptr);
    EXPECT_EQ(bea->record(game)->oppName.to_text(), "Ann");
    frames(60);
    shoot(*bea, "challenge_joined");

    // The host learns of the join as of any: its record says "playing", and its list shows it.
    ann->rt.goto_screen("game_list");
    ASSERT_TRUE(all_until([&] {
        const core::GameRecord* r = ann->record(game);
        return r && r->oppName.to_text() == "Bea";
    })) << "the host's list never showed the friend";
    frames(60);
    shoot(*ann, "challenge_host_list");

    // A third player holding the code (here as `tavrik --join CODE` gives it, opening the
    // friends screen from the menu) is refused: the challenge is taken.
    cat->state.screens.friendChallenge = {FriendChallenge::Mode::join, code, false, "", ""};
    cat->rt.goto_screen("menu");
    ASSERT_TRUE(all_until([&] { return friends(*cat) != nullptr; })) << "no friends screen";
    ASSERT_TRUE(all_until([&] { return !friends(*cat)->busy(); }));
    EXPECT_EQ(friends(*cat)->status(), online::k_msg_code_taken);
    EXPECT_EQ(cat->record(game), nullptr);
    EXPECT_EQ(cat->state.profile.coin, screens::testing::k_coins) << "no fee for a refusal";

    // The friend opens the game from the match display.
    bea->tap(*bea->rt.find("find_match_play_button"));
    ASSERT_TRUE(all_until([&] { return bea->rt.screen() == "game"; }));
    EXPECT_EQ(bea->state.session.gameId, game);
}

TEST_F(ChallengeRun, InXChangeEachSetsTheCodeTheOtherBreaks) {
    const std::string code = make_challenge(*ann, core::k_type_xchange, "0,1,2,3");
    ASSERT_FALSE(code.empty());
    const std::string game = host_screen(*ann)->game_id();
    open_friends(*bea);
    type_and_join(*bea, code);
    // The look-up names an X-Change game: Bea sets the code for Ann, then the join goes.
    set_code(*bea, "3,3,1,1");
    ASSERT_TRUE(all_until([&] { return friends(*bea) && !friends(*bea)->joined_game().empty(); }))
        << "status: " << (friends(*bea) ? friends(*bea)->status() : bea->rt.screen());
    ASSERT_EQ(friends(*bea)->joined_game(), game);
    const core::GameRecord* joined = bea->record(game);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->puzzle1.to_text(), "0,1,2,3") << "Bea breaks the code Ann set";
    EXPECT_EQ(joined->puzzle2.to_text(), "3,3,1,1") << "and set Ann's";
}

TEST_F(ChallengeRun, ARecentOpponentGetsARematchOfferAndAcceptsIt) {
    // Ann and Bea played before (the cloud writes this when their game moves to ended games).
    const auto played = [&](const std::string& of, const std::string& who,
                            const std::string& name) {
        cloud->put("opponents/" + of + "/" + who, json{{"name", name},
                                                       {"photo", "7"},
                                                       {"trophy", 1000},
                                                       {"category", "1_5"},
                                                       {"game", of + "1700000000000"},
                                                       {"ended", 1700000000000}});
    };
    played(ann->uid, bea->uid, "Bea");
    played(bea->uid, ann->uid, "Ann");

    open_friends(*ann);
    ASSERT_EQ(friends(*ann)->opponents().size(), 1u);
    EXPECT_EQ(friends(*ann)->opponents()[0].name, "Bea");
    shoot(*ann, "friends_recent");
    ann->tap(*ann->rt.find("friend_rematch_button"));
    ASSERT_TRUE(all_until([&] { return host_screen(*ann) && !host_screen(*ann)->code().empty(); }));
    const std::string game = host_screen(*ann)->game_id();
    const std::string code = host_screen(*ann)->code();
    EXPECT_EQ(ann->state.session.colorNum, 5) << "a rematch is of the same length";
    frames(60);
    shoot(*ann, "challenge_code_addressed");

    // Nobody but Bea may take a challenge addressed to her, even holding its code.
    open_friends(*cat);
    type_and_join(*cat, code);
    ASSERT_TRUE(all_until([&] { return !friends(*cat)->busy(); }));
    EXPECT_EQ(friends(*cat)->status(), online::k_msg_code_not_yours);

    // Bea's list offers it; accepting joins with its code.
    open_friends(*bea);
    ASSERT_EQ(friends(*bea)->offers().size(), 1u);
    EXPECT_EQ(friends(*bea)->offers()[0].name, "Ann");
    shoot(*bea, "friends_offer");
    bea->tap(*bea->rt.find("friend_accept_button"));
    ASSERT_TRUE(all_until([&] { return !friends(*bea)->joined_game().empty(); }))
        << "status: " << friends(*bea)->status();
    EXPECT_EQ(friends(*bea)->joined_game(), game);
}

}  // namespace
}  // namespace tavrik::app
