// The attack table's rows on bounds: connections one address holds, watches one account
// holds, silent connections, slow readers of the page's files, push devices and refresh
// tokens one account piles up, and the development provider asked for another's name.
#include <thread>

#include "protocol/cloud.h"
#include "server/match/testing/attack_fixture.h"

namespace tavrik::server::match::testing {

using server::testing::RawConnection;
using server::testing::TestResponse;

namespace {

// Where the floods come from: loopback addresses apart from the player's and each other's.
std::string flood_address(std::size_t i) {
    return "127.0.0." + std::to_string(3 + i % 4);
}

}  // namespace

std::string CloudAttackTest::connections_from_one_address() {
    const std::size_t limit = m_options.max_connections_per_address;
    const std::size_t extra = 16;
    std::vector<std::unique_ptr<RawConnection>> held;
    for (std::size_t i = 0; i < limit + extra; ++i)
        held.push_back(std::make_unique<RawConnection>(port(), 0, flood_address(0)));
    // The player and new players are served while the address holds its limit.
    m_bystander->wait_rounds(m_bystander->rounds(), 2);
    std::size_t refused = 0, held_open = 0;
    for (auto& c : held) {
        const bool closed = c->closed_within(held_open + refused < limit ? 50 : 2000);
        m_seen += c->received();
        if (closed && status_of(c->received()) == 429) ++refused;
        if (!closed) ++held_open;
    }
    if (refused < extra)
        return std::to_string(limit + extra - refused) + " connections from one address were " +
               "taken past its limit of " + std::to_string(limit);
    return "";
}

std::string CloudAttackTest::new_connections_from_one_address() {
    // One address opening connection after connection, each asking once: past the burst,
    // each waits its turn at the rate before anything of it is read.
    const RateLimit rate = m_options.connection_rate;
    const int tries = static_cast<int>(rate.burst + 2 * rate.per_second);
    const auto began = std::chrono::steady_clock::now();
    int answered = 0;
    for (int i = 0; i < tries; ++i) {
        RawConnection c(port(), 0, flood_address(2));
        c.send("GET /users/" + m_host.uid() +
               ".json HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        c.closed_within(5000);
        m_seen += c.received();
        if (status_of(c.received()) == 401) ++answered;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const int allowed = static_cast<int>(rate.burst + rate.per_second * seconds) + 1;
    if (answered > allowed)
        return std::to_string(answered) + " new connections from one address answered in " +
               std::to_string(seconds) + " s; " + std::to_string(allowed) + " at most may be";
    if (answered < tries)
        return std::to_string(tries - answered) + " of " + std::to_string(tries) +
               " were refused rather than given their turn";
    return "";
}

std::string CloudAttackTest::idle_crowd_at_the_cap() {
    // A crowd from many addresses, each below its limit, keeping as many connections open as
    // it can and opening a new one for each the cloud closes: it meets the cap, yet new
    // players (the bystander's sign-ups come from fresh addresses) are let in.
    constexpr int k_addresses = 8;
    const int each = static_cast<int>(m_options.max_connections_per_address) - 8;
    if (k_addresses * each <= static_cast<int>(m_options.max_connections))
        return "the crowd is too small to meet the cap";
    std::vector<std::unique_ptr<RawConnection>> crowd(static_cast<std::size_t>(k_addresses * each));
    int full = 0;  // the crowd's connections told that the cloud is full
    const std::uint64_t mark = m_bystander->rounds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Eight rounds hold two sign-ups of new players.
    while (m_bystander->rounds() < mark + 8 && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            if (crowd[i] && !crowd[i]->closed_within(0)) continue;
            if (crowd[i]) {
                m_seen += crowd[i]->received();
                if (status_of(crowd[i]->received()) == 503) ++full;
            }
            crowd[i] = std::make_unique<RawConnection>(
                port(), 0, "127.0.6." + std::to_string(1 + i % k_addresses));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_bystander->rounds() < mark + 8) return "the player was not served while the crowd stood";
    return full > 0 ? "" : "the crowd never met the cap";
}

std::string CloudAttackTest::silent_connections() {
    // One says nothing at all; one asks once, then says nothing more.
    RawConnection silent(port(), 0, flood_address(1));
    RawConnection quiet(port(), 0, flood_address(1));
    quiet.send("GET /users/" + m_host.uid() + ".json HTTP/1.1\r\nHost: a\r\n\r\n");
    std::string out;
    if (!silent.closed_within(5000)) out += "a connection that sent nothing was kept; ";
    if (!quiet.closed_within(5000)) out += "a connection quiet after its answer was kept; ";
    if (!silent.received().empty()) out += "the silent one was answered; ";
    m_seen += silent.received() + quiet.received();
    return out;
}

std::string CloudAttackTest::watches_of_one_account() {
    // From four addresses, so it is the account's bound that holds, not an address's.
    const std::size_t limit = m_options.max_watches_per_account;
    const std::string node =
        target("users/" + m_stranger.uid() + "/match", m_stranger.user.id_token);
    std::vector<std::unique_ptr<server::testing::TestStream>> watches;
    std::size_t opened = 0, refused = 0;
    for (std::size_t i = 0; i < limit + 4; ++i) {
        watches.push_back(std::make_unique<server::testing::TestStream>(
            port(), node, server::testing::HeaderList{}, flood_address(i)));
        const int s = watches.back()->status();
        if (s == 200) ++opened;
        if (s == 429) ++refused;
        m_seen += watches.back()->error_body();
    }
    std::string out;
    if (opened > limit) out += std::to_string(opened) + " watches open for one account; ";
    if (refused != limit + 4 - opened) out += "a watch past the bound was not answered 429; ";
    // Closed watches give their places back.
    watches.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        server::testing::TestStream again(port(), node, {}, flood_address(0));
        if (again.status() == 200) break;
        if (std::chrono::steady_clock::now() > deadline)
            return out + "closed watches kept their places: " + std::to_string(again.status());
        next_round(deadline);
    }
    return out;
}

std::string CloudAttackTest::slow_readers_of_the_page() {
    // Readers that ask for the program and never read: each holds no more than a piece of
    // it, and the budget of all clients holds however many there are.
    const std::int64_t budget = static_cast<std::int64_t>(m_options.max_queued_bytes);
    // A piece or two added by each of the cloud's threads before the one cutting sees them.
    const std::int64_t slack = 2 * m_options.threads * 32 * 1024;
    std::vector<std::unique_ptr<RawConnection>> readers;
    std::int64_t most = 0;
    for (int i = 0; i < 64; ++i) {
        readers.push_back(std::make_unique<RawConnection>(port(), 2048, flood_address(i)));
        readers.back()->send("GET /play/tavrik.wasm HTTP/1.1\r\nHost: a\r\n\r\n");
        most = std::max(most, server().queued_bytes());
    }
    const std::uint64_t mark = m_bystander->rounds();
    while (m_bystander->rounds() < mark + 4) {
        most = std::max(most, server().queued_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string out;
    if (most > budget + slack)
        out += std::to_string(most) + " bytes queued against a budget of " +
               std::to_string(budget) + "; ";
    // A reader that reads still gets the whole file.
    server::testing::TestClient reader(port(), flood_address(5));
    auto whole = reader.get("/play/tavrik.wasm");
    if (whole.status != 200 || whole.body != m_page_program)
        out += "a reader got " + std::to_string(whole.body.size()) + " of " +
               std::to_string(m_page_program.size()) + " bytes; ";
    return out;
}

std::string CloudAttackTest::push_devices_of_one_account() {
    const std::size_t bound = m_options.max_push_devices;
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < bound + 3; ++i) {
        auto r = m_attacker->post(std::string(protocol::k_push_register), "{}",
                                  {{"Authorization", "Bearer " + m_stranger.user.id_token}});
        if (r.status != 200 || !r.json().is_object()) return "could not register: " + r.body;
        tokens.push_back(r.json().value("token", ""));
    }
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        server::testing::TestStream stream(
            port(), std::string(protocol::k_push_stream) + "?token=" + tokens[i]);
        const bool kept = i + bound >= tokens.size();
        if (stream.status() != (kept ? 200 : 404))
            out += "device " + std::to_string(i) + " of " + std::to_string(tokens.size()) +
                   " answered " + std::to_string(stream.status()) + "; ";
    }
    return out;
}

std::string CloudAttackTest::provider_sign_ins_of_one_account() {
    m_clock.advance_ms(10000);  // development tokens for this row
    const server::testing::TestUser account = sign_up();
    const std::string access = facebook_token("Many Sign-ins");
    std::vector<std::string> refresh_tokens = {account.refresh_token};
    auto linked = facebook_sign_in(access, account.id_token);
    if (linked.status != 200) return "could not link: " + linked.body;
    refresh_tokens.push_back(linked.json()["refreshToken"]);
    const std::size_t bound = m_options.max_refresh_tokens;
    while (refresh_tokens.size() < bound + 3) {
        auto again = facebook_sign_in(access, {});
        if (again.status != 200) return "could not sign in again: " + again.body;
        refresh_tokens.push_back(again.json()["refreshToken"]);
    }
    std::string out;
    for (std::size_t i = 0; i < refresh_tokens.size(); ++i) {
        const bool kept = i + bound >= refresh_tokens.size();
        const int s = refresh(refresh_tokens[i]).status;
        if (s != (kept ? 200 : 400))
            out += "refresh token " + std::to_string(i) + " of " +
                   std::to_string(refresh_tokens.size()) + " answered " + std::to_string(s) + "; ";
    }
    return out;
}

std::string CloudAttackTest::linked_player_by_name() {
    m_clock.advance_ms(10000);
    // The victim made its test user and linked it; the attacker knows only the name.
    const server::testing::TestUser victim = sign_up();
    const std::string own = facebook_token("Victim Player");
    if (own.empty() || facebook_sign_in(own, victim.id_token).status != 200)
        return "the victim could not link";
    std::string out;
    for (const std::string& held :
         {std::string(), std::string("DEVmadeup"), facebook_token("Other")}) {
        Json body = {{"name", "Victim Player"}};
        if (!held.empty()) body["access_token"] = held;
        auto r = m_attacker->post(std::string(protocol::k_dev_facebook_token), body.dump());
        m_seen += r.body;
        if (r.status != 403)
            out += "a token for the victim's name answered " + std::to_string(r.status) + "; ";
    }
    // The victim's own token still gets another.
    auto renewed = m_attacker->post(std::string(protocol::k_dev_facebook_token),
                                    Json{{"name", "Victim Player"}, {"access_token", own}}.dump());
    if (renewed.status != 200) out += "the victim's own token was refused; ";
    return out;
}

std::string CloudAttackTest::picture_link_from_made_up_host() {
    m_clock.advance_ms(10000);
    const std::string access = facebook_token("Far Host");
    const std::string body = Json{
        {"postBody", "access_token=" + access + "&providerId=facebook.com"},
        {"requestUri", "http://localhost"},
        {"returnSecureToken",
         true}}.dump();
    const std::string answer = m_attacker->raw(
        "POST " + std::string(protocol::k_sign_in_with_idp) +
        "?key=k HTTP/1.1\r\nHost: elsewhere.example\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    m_seen += answer;
    if (status_of(answer) != 200) return "could not sign in: " + answer.substr(0, 200);
    if (answer.find("elsewhere.example") != std::string::npos)
        return "the picture link names the made-up host";
    if (answer.find("\"photoUrl\":\"" + server().url() + "/") == std::string::npos)
        return "the picture link is not the cloud's own: " + answer.substr(0, 400);
    return "";
}

std::string CloudAttackTest::open_games_past_the_bound() {
    // One player asking in one category after another, never playing: past its bound of open
    // games every ask is refused, and none opens a game.
    m_clock.advance_ms(10000);  // a sign-up for this row
    const Device opener = device("Opener");
    const std::size_t bound = m_match_options.max_open_games;
    const struct {
        const char* category;
        const char* code;
    } asks[] = {{"1_4", "0,1,2,3"},       {"1_5", "0,1,2,3,4"},       {"1_6", "0,1,2,3,4,5"},
                {"1_7", "0,1,2,3,4,5,6"}, {"1_8", "0,1,2,3,4,5,6,7"}, {"2_6", "0,1,2,3,4,5"}};
    std::string out;
    for (std::size_t i = 0; i < std::size(asks) && i < bound + 2; ++i) {
        const TestResponse r = find_match(opener, asks[i].category, asks[i].code);
        m_seen += r.body;
        const int wanted = i < bound ? 200 : 429;
        if (r.status != wanted)
            out += std::string("asking in ") + asks[i].category + " answered " +
                   std::to_string(r.status) + "; ";
    }
    const Json queue = admin_get("match_queue");
    std::size_t waiting = 0;
    for (const auto& [category, entries] : queue.items())
        if (entries.is_object() && entries.contains(opener.uid())) ++waiting;
    if (waiting != bound) out += "waiting in " + std::to_string(waiting) + " categories; ";
    return out;
}

}  // namespace tavrik::server::match::testing
