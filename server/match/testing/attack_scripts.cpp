// The attacks of the table that take more than one request: tokens replayed after their
// link went, watches that outlive their right, slow and unread clients, floods, and the
// matchmaker asked again and again.
#include "server/match/testing/attack_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "protocol/cloud.h"
#include "server/tree_service.h"
#include "server/watch_hub.h"

namespace tavrik::server::match::testing {

using server::testing::RawConnection;
using server::testing::TestResponse;

// ---- Several steps ----------------------------------------------------------------------

bool CloudAttackTest::next_round(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    return m_bystander->wait_rounds(m_bystander->rounds(), 1, left);
}

std::string CloudAttackTest::flood(const std::function<int()>& call, int done, RateLimit limit) {
    std::map<int, int> statuses;
    const std::uint64_t mark = m_bystander->rounds();
    for (int n = 0; n < 500; ++n) {
        if (n >= 30 && m_bystander->rounds() >= mark + 2) break;
        ++statuses[call()];
    }
    std::string out;
    for (const auto& [status, n] : statuses) {
        if (status == done && n > limit.burst)
            out += std::to_string(n) + " made at once past a burst of " +
                   std::to_string(static_cast<int>(limit.burst)) + "; ";
        else if (status != done && status != 429)
            out += std::to_string(n) + " answered " + std::to_string(status) + "; ";
    }
    if (statuses[429] == 0) out += "never limited; ";
    // The limit fills up again for the rows after.
    if (limit.per_second > 0)
        m_clock.advance_ms(static_cast<std::int64_t>(limit.burst / limit.per_second * 1000) + 1000);
    return out;
}

std::string CloudAttackTest::facebook_token(const std::string& name) {
    auto r =
        m_attacker->post(std::string(protocol::k_dev_facebook_token), Json{{"name", name}}.dump());
    return r.json().is_object() ? r.json().value("access_token", "") : std::string();
}

TestResponse CloudAttackTest::facebook_sign_in(const std::string& access,
                                               const std::string& id_token) {
    Json body = {{"postBody", "access_token=" + access + "&providerId=facebook.com"},
                 {"requestUri", "http://localhost"},
                 {"returnSecureToken", true}};
    if (!id_token.empty()) body["idToken"] = id_token;
    return m_attacker->post(std::string(protocol::k_sign_in_with_idp) + "?key=k", body.dump());
}

TestResponse CloudAttackTest::refresh(const std::string& refresh_token) {
    auto r = m_attacker->post(std::string(protocol::k_refresh_token) + "?key=k",
                              "grant_type=refresh_token&refresh_token=" + refresh_token,
                              {{"Content-Type", "application/x-www-form-urlencoded"}});
    m_seen += r.body;
    return r;
}

namespace {

std::string refused_refresh(const TestResponse& r, const std::string& which) {
    const Json j = r.json();
    const bool refused = r.status == 400 && j.is_object() && j.contains("error") &&
                         j["error"].value("message", "") == "INVALID_REFRESH_TOKEN";
    return refused ? "" : which + " still refreshes: " + std::to_string(r.status) + " " + r.body;
}

}  // namespace

std::string CloudAttackTest::refresh_after_unlink() {
    const std::string access = facebook_token("Lee Linked");
    auto linked = facebook_sign_in(access, m_linked.id_token);
    auto other_device = facebook_sign_in(access, {});
    if (linked.status != 200 || other_device.status != 200) return "could not link: " + linked.body;
    auto unlinked = m_attacker->post(
        std::string(protocol::k_update) + "?key=k",
        Json{{"idToken", linked.json()["idToken"]}, {"deleteProvider", {"facebook.com"}}}.dump());
    if (unlinked.status != 200) return "could not unlink: " + unlinked.body;
    std::string out = refused_refresh(refresh(linked.json()["refreshToken"]), "the linking token");
    out += refused_refresh(refresh(other_device.json()["refreshToken"]), "another device's token");
    return out;
}

std::string CloudAttackTest::refresh_after_relink() {
    auto old_link = facebook_sign_in(facebook_token("Old Account"), m_relinked.id_token);
    if (old_link.status != 200) return "could not link: " + old_link.body;
    // The account is linked to another Facebook account in place of the first.
    auto new_link = facebook_sign_in(facebook_token("New Account"), old_link.json()["idToken"]);
    if (new_link.status != 200) return "";  // refused outright: nothing to replay
    return refused_refresh(refresh(old_link.json()["refreshToken"]), "the old link's token");
}

std::string CloudAttackTest::watch_past_expiry() {
    const std::int64_t now_s = m_clock.now_ms() / 1000;
    const std::string token = signed_token(claims_for(m_stranger.uid(), now_s + 2));
    server::testing::TestStream stream(port(), target("users/" + m_stranger.uid(), token));
    if (stream.status() != 200 || !stream.next_data()) return "the watch did not open";
    m_clock.advance_ms(3000);
    auto event = stream.next_data();
    if (!event || event->name != protocol::k_event_auth_revoked)
        return "no auth_revoked: " + (event ? event->name : std::string("nothing"));
    if (!stream.ended()) return "the stream stayed open after auth_revoked";
    auto late = m_attacker->put(target("users/" + m_stranger.uid() + "/match", token), "\"x\"");
    m_seen += late.body;
    return late.status == 401 ? "" : "the run-out token still writes: " + late.body;
}

std::string CloudAttackTest::watch_made_for_others() {
    // Anyone signed in may read a game or an ended game that does not exist yet, so a watch
    // may wait on one. Once it is made for two other players the watch must end with a
    // cancel that shows nothing of it, here with both made by one update at the root.
    const std::string id = "later" + m_host.uid();
    const std::string game = "games/2_5/" + id, ended = "ended_games/" + id;
    const std::string& token = m_stranger.user.id_token;
    std::vector<std::unique_ptr<server::testing::TestStream>> watches;
    for (const std::string& path : {game, game + "/p1/puzzle", ended}) {
        watches.push_back(
            std::make_unique<server::testing::TestStream>(port(), target(path, token)));
        auto first = watches.back()->next_data();
        if (watches.back()->status() != 200 || !first || !first->data.is_object() ||
            !first->data["data"].is_null())
            return "could not watch " + path + " before it was made";
    }
    const Json node = {{"p1", {{"uid", m_host.uid()}, {"puzzle", k_host_code}}},
                       {"p2", {{"uid", m_guest.uid()}, {"puzzle", k_guest_code}}}};
    auto made = http().patch(target("", admin()), Json{{game, node}, {ended, node}}.dump());
    if (made.status != 200) return "could not make the game: " + made.body;
    std::string out;
    for (auto& watch : watches) {
        auto event = watch->next_data();
        if (event) m_seen += event->raw_data;
        if (!event || event->name != protocol::k_event_cancel || !watch->ended())
            out += "a watch went on: " + (event ? event->name : std::string("nothing")) + "; ";
    }
    http().patch(target("", admin()), Json{{game, nullptr}, {ended, nullptr}}.dump());
    return out;
}

std::string CloudAttackTest::shared_watch_of_others() {
    // One stream naming the attacker's own node beside another's game, ended game and record:
    // each of those is cancelled at once, showing nothing, while the own watch goes on.
    const std::string own = "users/" + m_stranger.uid();
    const std::vector<std::string> paths = {own, fill("games/2_4/{game}", Cred::stranger),
                                            fill("ended_games/{ended}", Cred::stranger),
                                            "players/" + m_host.uid()};
    std::string query;
    for (const auto& p : paths) query += (query.empty() ? "watch=" : "&watch=") + p;
    server::testing::TestStream stream(port(), target("", m_stranger.user.id_token, query));
    m_seen += stream.error_body();
    if (stream.status() != 200) return "the stream did not open: " + stream.error_body();
    std::string out;
    std::map<std::string, std::string> first;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto event = stream.next_data();
        if (!event) return out + "only " + std::to_string(i) + " first events came";
        m_seen += event->raw_data;
        first[event->watch] = event->name;
    }
    if (first["0"] != protocol::k_event_put) out += "the own node was not sent; ";
    for (const char* tag : {"1", "2", "3"})
        if (first[tag] != protocol::k_event_cancel)
            out += std::string("watch ") + tag + " got " + first[tag] + "; ";
    // The others' nodes change; only the own watch hears of its own change.
    http().patch(target("", admin()),
                 Json{{paths[1] + "/zz_note", "x"}, {paths[3] + "/later", 1}}.dump());
    http().put(target(own + "/match", m_stranger.user.id_token), "\"m\"");
    auto next = stream.next_data();
    if (next) m_seen += next->raw_data;
    if (!next || next->watch != "0") out += "a cancelled watch heard a change; ";
    http().patch(target("", admin()),
                 Json{{paths[1] + "/zz_note", nullptr}, {paths[3] + "/later", nullptr}}.dump());
    return out;
}

std::string CloudAttackTest::slow_heads() {
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < 32; ++i) {
        // From four addresses: each stays within its connection limit.
        conns.push_back(
            std::make_unique<RawConnection>(port(), 0, "127.0.0." + std::to_string(3 + i % 4)));
        conns.back()->send("GET /users/" + m_host.uid() + ".json HTTP/1.1\r\nHost: a\r\n");
    }
    // The player is served while they hang (check() tells when it was not).
    m_bystander->wait_rounds(m_bystander->rounds(), 2);
    std::string out;
    for (auto& c : conns) {
        if (!c->closed_within(5000)) out += "a slow head was not cut off; ";
        m_seen += c->received();
        if (!c->received().empty()) out += "a slow head was answered: " + c->received() + "; ";
    }
    return out;
}

std::string CloudAttackTest::trickle(const std::string& start) {
    RawConnection c(port());
    c.send(start);
    // One byte more each time the player has been served, until the cloud gives up on it:
    // the time limit is for the whole request, however steadily its bytes come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int sent = 0;
    while (c.send("a")) {
        ++sent;
        if (!next_round(deadline)) return "a trickled request was kept for 10 s";
    }
    c.closed_within(1000);
    m_seen += c.received();
    return sent > 2 && c.received().empty()
               ? ""
               : "cut after " + std::to_string(sent) + " bytes: " + c.received();
}

std::string CloudAttackTest::trickled_head() {
    return trickle("GET /users/" + m_host.uid() + ".json HTTP/1.1\r\nHost: a\r\nX-Slow: ");
}

std::string CloudAttackTest::trickled_body() {
    return trickle("PUT " +
                   target("users/" + m_stranger.uid() + "/match", m_stranger.user.id_token) +
                   " HTTP/1.1\r\nHost: a\r\nContent-Length: 60000\r\n\r\n\"");
}

std::string CloudAttackTest::slow_body() {
    RawConnection c(port());
    c.send(
        "PUT " + target("users/" + m_stranger.uid() + "/profile/coin", m_stranger.user.id_token) +
        " HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n12");
    m_bystander->wait_rounds(m_bystander->rounds(), 2);
    const bool closed = c.closed_within(5000);
    m_seen += c.received();
    if (!closed) return "a body that never came kept its connection";
    return status_of(c.received()) / 100 == 2 ? "half a body was taken: " + c.received() : "";
}

std::string CloudAttackTest::unread_watch() {
    WatchHub& hub = server().tree().hub();
    const std::size_t watches = hub.size();
    const std::string node = "users/" + m_stranger.uid() + "/match";
    RawConnection c(port(), 2048);
    c.send("GET " + target(node, m_stranger.user.id_token) +
           " HTTP/1.1\r\nHost: a\r\nAccept: text/event-stream\r\n\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (hub.size() == watches) {
        if (!next_round(deadline)) return "the watch never opened";
    }
    // Its node fills while its watch reads nothing (written by the administrator: a player's
    // own texts are too small to fill it).
    for (int i = 0; i < 400 && hub.size() > watches; ++i) {
        auto w = http().put(target(node, admin()),
                            Json(std::to_string(i) + std::string(16 * 1024, 'w')).dump());
        if (w.status != 200) return "a write of the own node failed: " + w.body.substr(0, 100);
    }
    http().put(target(node, admin()), "\"\"");  // the node within its bytes again
    return hub.size() == watches ? "" : "a watch 6 MiB behind was kept";
}

std::string CloudAttackTest::unread_answers() {
    const std::string node = "users/" + m_stranger.uid() + "/match";
    auto w = http().put(target(node, admin()), Json(std::string(32 * 1024, 'a')).dump());
    if (w.status != 200) return "could not write the own node";
    RawConnection c(port(), 2048);
    std::string asks;
    for (int i = 0; i < 200; ++i)
        asks += "GET " + target(node, m_stranger.user.id_token) + " HTTP/1.1\r\nHost: a\r\n\r\n";
    c.send(asks);
    // 6 MiB of answers wait for a reader that never comes; the player is served meanwhile.
    m_bystander->wait_rounds(m_bystander->rounds(), 2);
    http().put(target(node, admin()), "\"\"");  // the node within its bytes again
    return "";
}

std::string CloudAttackTest::sign_up_flood() {
    return flood(
        [&] {
            auto r = m_attacker->post(std::string(protocol::k_sign_up) + "?key=k",
                                      R"({"returnSecureToken":true})");
            // The identity service's own error shape, not the tree's.
            const bool shaped = r.body.find("TOO_MANY_ATTEMPTS_TRY_LATER") != std::string::npos;
            return r.status == 429 && !shaped ? 0 : r.status;
        },
        200, m_options.sign_up_limit);
}

std::string CloudAttackTest::dev_token_flood() {
    int n = 0;
    return flood(
        [&] {
            return m_attacker
                ->post(std::string(protocol::k_dev_facebook_token),
                       Json{{"name", "Flood " + std::to_string(n++)}}.dump())
                .status;
        },
        200, m_options.dev_facebook_token_limit);
}

std::string CloudAttackTest::analytics_flood() {
    return flood(
        [&] {
            return m_attacker->post(std::string(protocol::k_analytics_collect), analytics_body(1))
                .status;
        },
        204, m_options.analytics_limit);
}

std::string CloudAttackTest::analytics_body(int params) {
    Json p = Json::object();
    for (int i = 0; i < params; ++i) p["p" + std::to_string(i)] = i;
    return Json{{"app_instance_id", "attacker"},
                {"events", Json::array({{{"name", "gameResult"}, {"params", p}}})}}
        .dump();
}

std::string CloudAttackTest::forged_find_match_flood() {
    // Eight clients ask as the host with a forged token until the player has been served
    // twice; every ask is refused (or turned away as busy), none waits or pairs.
    const Json body = {{"uid", m_host.uid()},
                       {"match", match_text("2_4", "0,1,2,3", 1000, m_host.uid())},
                       {"token", credential(Cred::alg_none)}};
    const std::uint64_t mark = m_bystander->rounds();
    std::atomic<int> asked{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            server::testing::TestClient client(port());
            for (int n = 0; n < 200 && (n < 10 || m_bystander->rounds() < mark + 2); ++n) {
                const int s = client.post(m_match_options.path, body.dump()).status;
                ++asked;
                if (s != 401 && s != 503) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    return wrong == 0 ? ""
                      : std::to_string(wrong) + " of " + std::to_string(asked) +
                            " forged asks were not refused";
}

std::string CloudAttackTest::repeated_find_match() {
    const std::string uid = m_stranger.uid();
    auto ask = [&](server::testing::TestClient& client, const std::string& category,
                   const std::string& code) {
        const Json body = {{"uid", uid},
                           {"match", match_text(category, code, 1000, uid)},
                           {"token", m_stranger.user.id_token}};
        return client.post(m_match_options.path, body.dump()).status;
    };
    std::string out;
    if (int s = ask(*m_attacker, "2_4", "0,1,2,3"); s != 200)
        out += "the first ask answered " + std::to_string(s) + "; ";
    for (int i = 0; i < 4; ++i) {
        if (int s = ask(*m_attacker, "2_4", "0,1,2,3"); s != 409)
            out += "asking again answered " + std::to_string(s) + "; ";
    }
    // Eight at once in another category: one waits, the others are told it already does.
    std::atomic<int> waiting{0}, told{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            server::testing::TestClient client(port());
            const int s = ask(client, "2_5", "0,1,2,3,4");
            ++(s == 200 ? waiting : s == 409 ? told : other);
        });
    }
    for (auto& t : threads) t.join();
    if (waiting != 1 || told != 7)
        out += "of eight asks at once " + std::to_string(waiting) + " waited, " +
               std::to_string(told) + " were told, " + std::to_string(other) + " failed; ";
    const Json queue = admin_get("match_queue");
    for (const auto& [category, entries] : queue.items()) {
        if (entries.size() != 1 || !entries.contains(uid))
            out += "the waiting list of " + category + " holds " + entries.dump() + "; ";
    }
    if (queue.size() != 2) out += "waiting in " + std::to_string(queue.size()) + " categories; ";
    return out;
}

}  // namespace tavrik::server::match::testing
