// CloudAttackTest: the whole cloud (tree, identity, services and matchmaker) on loopback with
// small limits, three players with a game and an ended game between two of them, forged
// credentials, and a bystander player served throughout; and the attacks that take more than
// one request, for the attack table.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/match/testing/match_fixture.h"
#include "server/testing/bystander.h"

namespace tavrik::server::match::testing {

using server::testing::HeaderList;

// Whose credential an attack carries: a player's own, none, or a forgery.
enum class Cred {
    host,              // the host of the game
    guest,             // its other player
    stranger,          // a signed-in player in neither
    nobody,            // no credential
    bad_signature,     // the stranger's token with its signature changed
    alg_none,          // unsigned, "alg":"none", claiming the host
    alg_hs256,         // "alg":"HS256", claiming the host
    other_key,         // signed by a key of its own, claiming the host
    swapped_claims,    // the host's claims under the stranger's head and signature
    expired,           // signed by the cloud's key, the host's, an hour old
    foreign_audience,  // signed by the cloud's key for another project
    unknown_user,      // signed by the cloud's key for an account that does not exist
    emulator_owner,    // "owner", the administrator of the hosted service's emulator
    deep_header,       // a head of thousands of nested arrays
};

class CloudAttackTest;
// An attack of several steps: "" when it was refused, else what got through.
using Script = std::string (CloudAttackTest::*)();

// One row of the attack table. A plain row makes one request and expects `status`:
// `method` is GET, PUT, PATCH, POST, DELETE, WATCH (an event stream) or RAW (`path` is the
// bytes sent, the status read from what comes back). A tree path has no leading "/"; a path
// starting with "/" is the target as sent. Texts may hold {host}, {guest}, {stranger},
// {unknown}, {game}, {ended}, {match} (the matchmaker's path), {token} and {uid} (the row's
// credential and the uid it claims), {alg_none} and {other_key}.
struct Row {
    const char* name;
    Cred cred = Cred::stranger;
    const char* method = "GET";
    std::string path;
    std::string body;
    int status = 401;
    HeaderList headers = {};
    Script script = nullptr;  // instead of the one request
    // Tree paths, joined by ",", that the attack may change legitimately.
    const char* may_change = nullptr;
};

// A row whose attack is a script of several steps.
inline Row scripted(const char* name, Cred cred, Script script, const char* may_change = nullptr) {
    return Row{name, cred, "", {}, {}, 0, {}, script, may_change};
}

class CloudAttackTest : public MatchFixture {
public:
    // Runs one row: the attack is refused, the tree is as it was (but for may_change and the
    // bystander's node), the attacker saw nothing it may not read, and the bystander finished
    // two rounds after the attack began, without a fault.
    void check(const Row& row);
    // The bystander's rounds and its slowest, as properties of the test.
    void record_bystander();

    // The several-step attacks.
    std::string refresh_after_unlink();
    std::string refresh_after_relink();
    std::string watch_past_expiry();
    std::string watch_made_for_others();
    std::string shared_watch_of_others();
    std::string slow_heads();
    std::string trickled_head();
    std::string trickled_body();
    std::string slow_body();
    std::string unread_watch();
    std::string unread_answers();
    std::string sign_up_flood();
    std::string dev_token_flood();
    std::string analytics_flood();
    std::string forged_find_match_flood();
    std::string repeated_find_match();
    std::string connections_from_one_address();
    std::string new_connections_from_one_address();
    std::string idle_crowd_at_the_cap();
    std::string silent_connections();
    std::string watches_of_one_account();
    std::string slow_readers_of_the_page();
    std::string push_devices_of_one_account();
    std::string provider_sign_ins_of_one_account();
    std::string linked_player_by_name();
    std::string picture_link_from_made_up_host();
    std::string open_games_past_the_bound();

    // A collect body with one event of `params` parameters.
    static std::string analytics_body(int params);

protected:
    // Texts only the players they belong to may see; the leak check looks for them.
    static constexpr const char* k_host_nick = "HiddenHostNk";  // names are 12 characters at most
    static constexpr const char* k_guest_nick = "HiddenGuestN";
    static constexpr const char* k_host_code = "5,4,3,2";
    static constexpr const char* k_guest_code = "2,5,1,4";
    static constexpr const char* k_ended_mark = "Hidden-Ended-Game";
    static constexpr const char* k_record_mark = "Hidden-Host-Record";  // the host's only

    // The status of a raw answer ("HTTP/1.1 413 ..."), 0 when there was none.
    static int status_of(const std::string& answer);

    void adjust(Options& options) override;
    void adjust_match(MatchOptions& options) override { options.max_open_games = 3; }
    void SetUp() override;
    void TearDown() override;

private:
    std::string request(const Row& row);
    std::string fill(std::string text, Cred cred) const;
    std::string credential(Cred cred) const;
    std::string claimed_uid(Cred cred) const;
    std::vector<std::string> hidden_from(Cred cred) const;
    Json snapshot(const std::string& may_change);
    void make_credentials();
    std::string signed_token(const Json& claims) const;
    Json claims_for(const std::string& uid, std::int64_t expires_s) const;
    std::string facebook_token(const std::string& name);
    server::testing::TestResponse facebook_sign_in(const std::string& access,
                                                   const std::string& id_token);
    server::testing::TestResponse refresh(const std::string& refresh_token);
    // Repeats `call` (its answer's status) at least 30 times and until the bystander has
    // finished two rounds since it began; "" when no more than `limit` allows answered `done`
    // and the rest 429. Moves the clock on until the limit is full again.
    std::string flood(const std::function<int()>& call, int done, RateLimit limit);
    // Sends `start`, then a byte a bystander round until the cloud closes the connection;
    // "" when it did so within 10 s without an answer.
    std::string trickle(const std::string& start);
    // Waits for one bystander round, or gives up (false) once `deadline` has passed.
    bool next_round(std::chrono::steady_clock::time_point deadline);

    Device m_host, m_guest, m_stranger, m_player;
    server::testing::TestUser m_linked, m_relinked;
    std::string m_unknown_uid;
    std::map<Cred, std::string> m_creds;
    std::unique_ptr<server::testing::TestClient> m_attacker;
    std::unique_ptr<server::testing::Bystander> m_bystander;
    std::string m_seen;          // every byte the attacker got back in the current row
    std::string m_page_program;  // the page folder's tavrik.wasm
};

}  // namespace tavrik::server::match::testing
