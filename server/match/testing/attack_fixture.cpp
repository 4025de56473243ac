// The attack table's cloud, its forged credentials and the checks made after every row.
#include "server/match/testing/attack_fixture.h"

#include <sys/stat.h>

#include <fstream>

#include "protocol/cloud.h"
#include "server/jwt.h"
#include "server/secrets.h"

namespace tavrik::server::match::testing {

namespace {

// Searches on from behind the inserted value, so a value that contains its own tag is not expanded
// again and the loop ends.
void replace_all(std::string& text, const std::string& tag, const std::string& value) {
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + value.size()))
        text.replace(at, tag.size(), value);
}

// Walks down one key per pass and erases the last one. With "users/abc" the first pass steps into
// "users" and leaves "abc", which the second pass erases. A path that is not there leaves the tree
// as it was.
void erase_path(Json& tree, const std::string& path) {
    Json* node = &tree;
    std::string rest = path;
    while (node->is_object()) {
        const auto slash = rest.find('/');
        const std::string key = rest.substr(0, slash);
        if (slash == std::string::npos) {
            node->erase(key);
            return;
        }
        auto it = node->find(key);
        if (it == node->end()) return;
        node = &*it;
        rest = rest.substr(slash + 1);
    }
}

std::string b64(const std::string& text) {
    return base64url_encode(text);
}

}  // namespace

int CloudAttackTest::status_of(const std::string& answer) {
    // The prefix is 9 characters long, so atoi starts at the status: "HTTP/1.1 413 ..." gives 413,
    // stopping at the space.
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

void CloudAttackTest::adjust(Options& options) {
    options.dev_facebook = true;
    options.max_body_bytes = 64 * 1024;
    options.idle_timeout_ms = 1000;
    options.request_timeout_ms = 500;
    options.max_stream_backlog = 64 * 1024;
    options.max_queued_bytes = 1u << 20;
    options.max_connections = 400;
    options.max_connections_per_address = 24;
    options.max_watches_per_account = 8;
    options.max_push_devices = 4;
    options.max_refresh_tokens = 4;
    options.cors_origins = {"https://partner.example"};
    options.picture_hosts = {"pictures.example"};
    options.max_account_bytes = 4096;
    // A page whose program is several times the budget of all clients.
    const std::string web = m_folder.path() + "/web";
    ::mkdir(web.c_str(), 0700);
    m_page_program.clear();
    for (int i = 0; m_page_program.size() < (3u << 20); ++i) m_page_program += std::to_string(i);
    std::ofstream(web + "/tavrik.wasm", std::ios::binary) << m_page_program;
    options.web_dir = web;
    options.sign_up_limit = {10, 1};
    options.dev_facebook_token_limit = {8, 1};
    options.analytics_limit = {5, 1};
}

void CloudAttackTest::SetUp() {
    MatchFixture::SetUp();
    if (HasFatalFailure()) return;
    m_host = device(k_host_nick);
    m_guest = device(k_guest_nick);
    m_stranger = device("Stranger");
    m_player = device("Bystander");
    m_linked = sign_up();
    m_relinked = sign_up();
    m_unknown_uid = "NoSuchAccount0000000000000000";
    const std::string h = m_host.uid(), g = m_guest.uid();
    admin_put("games/2_4/g" + h, Json{{"id", "g" + h},
                                      {"type", 2},
                                      {"color", 4},
                                      {"expiry", 1},
                                      {"p1",
                                       {{"uid", h},
                                        {"puzzle", k_host_code},
                                        {"progress", ""},
                                        {"time", 0},
                                        {"status", 1},
                                        {"name", "H"},
                                        {"photo", "1"},
                                        {"trophy", 5}}},
                                      {"p2",
                                       {{"uid", g},
                                        {"puzzle", k_guest_code},
                                        {"progress", ""},
                                        {"time", 0},
                                        {"status", 1},
                                        {"name", "G"},
                                        {"photo", "2"},
                                        {"trophy", 7}}},
                                      {"winner", "1_" + h},
                                      {"winnerWritten", {{"p1", true}}}}
                                     .dump());
    admin_put(
        "ended_games/e" + h,
        Json{{"winner", 1}, {"p1", {{"uid", h}, {"name", k_ended_mark}}}, {"p2", {{"uid", g}}}}
            .dump());
    // What the matchmaking side keeps for the host alone: its record and a kept answer.
    admin_put(
        "players/" + h + "/g" + h,
        Json{{"category", "2_4"},
             {"state", "playing"},
             {"updated", 1},
             {"answer", {{"game", "g" + h}, {"puzzle1", k_host_code}, {"message", k_record_mark}}}}
            .dump());
    admin_put("idempotency/find_match/2020-01-01/" + h + "/k1",
              Json{{"state", "done"}, {"status", 200}, {"body", k_record_mark}}.dump());
    make_credentials();
    m_attacker = std::make_unique<server::testing::TestClient>(port());
    m_bystander = std::make_unique<server::testing::Bystander>(port(), m_player.uid(),
                                                               m_player.user.id_token);
}

void CloudAttackTest::TearDown() {
    // Both clients use the cloud's port, so they are released before the base fixture is torn
    // down.
    m_bystander.reset();
    m_attacker.reset();
    MatchFixture::TearDown();
}

// ---- Credentials ------------------------------------------------------------------------

Json CloudAttackTest::claims_for(const std::string& uid, std::int64_t expires_s) const {
    const std::int64_t now_s = m_clock.now_ms() / 1000;
    // Times are in seconds while the clock gives milliseconds. The issue time follows from the
    // expiry: a token that ends at now + 3600 was issued now, one that ends at now - 1 was issued
    // 3601 seconds ago.
    return Json{{"iss", "https://securetoken.google.com/" + m_options.project_id},
                {"aud", m_options.project_id},
                {"auth_time", now_s},
                {"user_id", uid},
                {"sub", uid},
                {"iat", expires_s - 3600},
                {"exp", expires_s},
                {"firebase", {{"identities", Json::object()}, {"sign_in_provider", "anonymous"}}}};
}

std::string CloudAttackTest::signed_token(const Json& claims) const {
    // The test reads the cloud's own key from its data folder, to make tokens the cloud
    // signed but must still refuse (expired, another project, no such account).
    auto signer = JwtSigner::load_or_create(m_options.data_dir + "/signing-key.pem");
    // A fatal assertion needs a void function, so a failure is recorded here and an empty token
    // returned.
    EXPECT_TRUE(signer.ok());
    return signer.ok() ? signer->sign(claims) : std::string();
}

void CloudAttackTest::make_credentials() {
    const std::int64_t now_s = m_clock.now_ms() / 1000;
    const std::string host = m_host.uid();
    const Json host_claims = claims_for(host, now_s + 3600);
    const std::string& own = m_stranger.user.id_token;
    // The two dots part the token into head, claims and signature; the forgeries below recombine
    // these pieces.
    const auto dot1 = own.find('.'), dot2 = own.rfind('.');

    m_creds[Cred::host] = m_host.user.id_token;
    m_creds[Cred::guest] = m_guest.user.id_token;
    m_creds[Cred::stranger] = own;
    std::string broken = own;
    // Changes the last character but one: the last character of unpadded base64url can carry
    // unused bits, so changing it might leave the decoded signature the same. Choosing between 'A'
    // and 'B' makes sure that the character differs.
    broken[broken.size() - 2] = broken[broken.size() - 2] == 'A' ? 'B' : 'A';
    m_creds[Cred::bad_signature] = broken;
    // The trailing dot keeps the three-part form with an empty signature.
    m_creds[Cred::alg_none] =
        b64(R"({"alg":"none","typ":"JWT"})") + "." + b64(host_claims.dump()) + ".";
    // The signature is 32 arbitrary bytes, the length of a real HMAC-SHA256 result, so its size
    // alone does not give it away.
    m_creds[Cred::alg_hs256] = b64(R"({"alg":"HS256","typ":"JWT"})") + "." +
                               b64(host_claims.dump()) + "." + b64(std::string(32, 'k'));
    auto other = JwtSigner::load_or_create(m_folder.path() + "/another-key.pem");
    ASSERT_TRUE(other.ok());
    m_creds[Cred::other_key] = other->sign(host_claims);
    // The tail is taken from the second dot on and so brings its own separator.
    m_creds[Cred::swapped_claims] =
        own.substr(0, dot1) + "." + b64(host_claims.dump()) + own.substr(dot2);
    m_creds[Cred::expired] = signed_token(claims_for(host, now_s - 1));
    // Issuer and audience both name the project, so both are changed; the signature is then made
    // over the changed claims with the cloud's own key.
    Json foreign = host_claims;
    foreign["aud"] = "another-project";
    foreign["iss"] = "https://securetoken.google.com/another-project";
    m_creds[Cred::foreign_audience] = signed_token(foreign);
    m_creds[Cred::unknown_user] = signed_token(claims_for(m_unknown_uid, now_s + 3600));
    m_creds[Cred::emulator_owner] = "owner";
    // The brackets balance, so the head is well-formed JSON, 2500 arrays deep, and tests the
    // parser's handling of depth and not of broken syntax.
    m_creds[Cred::deep_header] = b64(std::string(2500, '[') + std::string(2500, ']')) + "." +
                                 b64(host_claims.dump()) + "." + own.substr(dot2 + 1);
}

std::string CloudAttackTest::credential(Cred cred) const {
    auto it = m_creds.find(cred);
    // A credential without an entry, such as nobody, gives an empty text, and request() then adds
    // no auth parameter for it.
    return it == m_creds.end() ? std::string() : it->second;
}

std::string CloudAttackTest::claimed_uid(Cred cred) const {
    switch (cred) {
        case Cred::guest:
            return m_guest.uid();
        case Cred::stranger:
        case Cred::bad_signature:
            return m_stranger.uid();
        case Cred::unknown_user:
            return m_unknown_uid;
        // Covers the host and the forgeries that claim it, and also nobody and emulator_owner,
        // which carry no uid of their own.
        default:
            return m_host.uid();
    }
}

std::vector<std::string> CloudAttackTest::hidden_from(Cred cred) const {
    std::vector<std::string> out = {admin(), m_host.user.refresh_token, m_guest.user.refresh_token,
                                    m_host.push_token};
    if (cred != Cred::host) out.push_back(k_host_nick);
    if (cred != Cred::host) out.push_back(k_record_mark);
    if (cred != Cred::guest) out.push_back(k_guest_nick);
    if (cred != Cred::host && cred != Cred::guest) {
        out.push_back(k_host_code);
        out.push_back(k_guest_code);
        out.push_back(k_ended_mark);
    }
    return out;
}

std::string CloudAttackTest::fill(std::string text, Cred cred) const {
    const std::pair<const char*, std::string> tags[] = {
        {"{host}", m_host.uid()},
        {"{guest}", m_guest.uid()},
        {"{stranger}", m_stranger.uid()},
        {"{unknown}", m_unknown_uid},
        {"{game}", "g" + m_host.uid()},
        {"{ended}", "e" + m_host.uid()},
        {"{match}", m_match_options.path},
        {"{token}", credential(cred)},
        {"{uid}", claimed_uid(cred)},
        {"{alg_none}", credential(Cred::alg_none)},
        {"{other_key}", credential(Cred::other_key)},
    };
    // Tags are replaced in the order of the table, each throughout the text, and unknown tags stay
    // as they are.
    for (const auto& [tag, value] : tags) replace_all(text, tag, value);
    return text;
}

void CloudAttackTest::record_bystander() {
    RecordProperty("bystander_rounds", static_cast<int>(m_bystander->rounds()));
    RecordProperty("bystander_slowest_round_ms", static_cast<int>(m_bystander->slowest_ms()));
}

// ---- One row ----------------------------------------------------------------------------

Json CloudAttackTest::snapshot(const std::string& may_change) {
    Json tree = admin_get("");
    erase_path(tree, "users/" + m_player.uid());
    std::size_t from = 0;
    while (from < may_change.size()) {
        std::size_t comma = may_change.find(',', from);
        if (comma == std::string::npos) comma = may_change.size();
        erase_path(tree, may_change.substr(from, comma - from));
        from = comma + 1;
    }
    return tree;
}

std::string CloudAttackTest::request(const Row& row) {
    const std::string token = credential(row.cred);
    const std::string method = row.method;
    std::string target = fill(row.path, row.cred);
    // A raw row sends its filled path as the bytes themselves; its headers and body are not used,
    // and the whole answer goes into the leak check.
    if (method == "RAW") {
        const std::string answer = m_attacker->raw(target, 5000);
        m_seen += answer;
        if (status_of(answer) == row.status) return "";
        return "answered " + answer.substr(0, 200);
    }
    // A tree path is split at "?" and its query handed over separately, so that the token can be
    // joined to it. Without a "?" the position is npos and substr takes the whole text.
    if (target.empty() || target[0] != '/') {
        const auto q = target.find('?');
        const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
        target = CloudFixture::target(target.substr(0, q), token, query);
    } else if (target.find(".json") != std::string::npos && !token.empty()) {
        target += (target.find('?') == std::string::npos ? "?auth=" : "&auth=") + token;
    }
    HeaderList headers;
    for (const auto& [name, value] : row.headers) headers.emplace_back(name, fill(value, row.cred));
    int status = 0;
    std::string body;
    if (method == "WATCH") {
        server::testing::TestStream stream(port(), target, headers);
        status = stream.status();
        body = stream.error_body();
        // An accepted stream has its data in events, so the first one, if it comes within a
        // second, is taken as the body to search for hidden texts.
        if (status == 200) {
            if (auto first = stream.next(1000)) body = first->raw_data;
        }
    } else {
        auto r = m_attacker->request(method, target, fill(row.body, row.cred), headers);
        status = r.status;
        body = r.body;
        // Answer headers are collected too, since a hidden text could leak there as well as in the
        // body.
        for (const auto& [name, value] : r.headers) m_seen += name + ": " + value + "\n";
    }
    m_seen += body;
    if (status == row.status) return "";
    return method + " " + target.substr(0, 120) + " answered " + std::to_string(status) + " " +
           body.substr(0, 200);
}

void CloudAttackTest::check(const Row& row) {
    SCOPED_TRACE(row.name);
    const std::string may_change = row.may_change ? fill(row.may_change, row.cred) : "";
    const Json before = snapshot(may_change);
    m_seen.clear();
    const std::uint64_t mark = m_bystander->rounds();
    const std::string through = row.script ? (this->*row.script)() : request(row);
    EXPECT_EQ(through, "") << row.name << ": the attack got through";
    // Two rounds: at least one began after the attack did.
    EXPECT_TRUE(m_bystander->wait_rounds(mark, 2)) << row.name << ": the player was not served";
    EXPECT_EQ(m_bystander->failures_since(mark), "") << row.name;
    const Json after = snapshot(may_change);
    EXPECT_TRUE(after == before) << row.name << ": the tree changed: "
                                 << Json::diff(before, after).dump().substr(0, 400);
    // No answer to an attack lets a page of another site read it.
    for (const char* opened : {"access-control-allow-origin", "Access-Control-Allow-Origin"})
        EXPECT_EQ(m_seen.find(opened), std::string::npos)
            << row.name << ": an answer was opened to other origins";
    for (const std::string& secret : hidden_from(row.cred)) {
        EXPECT_EQ(m_seen.find(secret), std::string::npos)
            << row.name << ": the attacker was shown " << secret;
    }
}

}  // namespace tavrik::server::match::testing
