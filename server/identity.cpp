// Accounts and tokens: the emulator-compatible identity endpoints and ID token checks.
#include "server/identity.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "protocol/cloud.h"
#include "server/request_parse.h"
#include "server/secrets.h"

namespace tavrik::server {

using nlohmann::json;

namespace {

// Once the cache of checked ID tokens holds this many entries, verify_shared() empties it whole
// before adding the next one, so it stays bounded without tracking which entry is oldest.
constexpr std::size_t k_verified_cache = 10000;
constexpr std::size_t k_uid_length = 28;

// The status goes out twice, as the HTTP status and as "code" in the body, and the message also
// twice, at the top and inside the "errors" array. So identity_error("POST only", 405) answers 405
// with code 405 and "POST only" in both places; without a status it is 400.
HttpResponse identity_error(std::string_view message, int status = 400) {
    const std::string m(message);
    return json_response(
        status,
        {{"error",
          {{"code", status},
           {"message", m},
           {"errors",
            json::array({{{"message", m}, {"domain", "global"}, {"reason", "invalid"}}})}}}});
}

// Cuts at the first space: "Ann Lee" gives "Ann", a name without a space comes back whole, and an
// empty one stays empty.
std::string first_word(const std::string& name) {
    const auto sp = name.find(' ');
    return sp == std::string::npos ? name : name.substr(0, sp);
}

}  // namespace

// Reads nothing from the database; load() does that. An empty api_key turns off the key check in
// handle().
Identity::Identity(Journal& journal, JwtSigner signer, const core::Clock& clock,
                   const IdentityProvider& facebook, std::string project_id, std::string api_key)
    : m_journal(journal),
      m_signer(std::move(signer)),
      m_clock(clock),
      m_facebook(facebook),
      m_project(std::move(project_id)),
      m_api_key(std::move(api_key)) {}

// Brings the tables up to date, then fills the in-memory maps that the other methods answer from.
// It takes no lock although it calls add_refresh_locked(), so it must finish before other threads
// use this object. The first failure is returned at once and leaves the maps partly filled.
Status Identity::load() {
    Database& db = m_journal.database();
    auto st = db.exec(
        "CREATE TABLE IF NOT EXISTS accounts (uid TEXT PRIMARY KEY, created_ms INTEGER NOT NULL,"
        " last_login_ms INTEGER NOT NULL, fb_id TEXT, display_name TEXT NOT NULL DEFAULT '',"
        " photo_url TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE IF NOT EXISTS refresh_tokens (digest TEXT PRIMARY KEY, uid TEXT NOT NULL,"
        " created_ms INTEGER NOT NULL)");
    if (!st.ok()) return st;
    // Files from before refresh tokens knew their provider: those count as anonymous.
    auto has_provider =
        db.prepare("SELECT 1 FROM pragma_table_info('refresh_tokens') WHERE name = 'provider'");
    if (!has_provider.ok()) return has_provider.error();
    if (!has_provider->step()) {
        st = db.exec(
            "ALTER TABLE refresh_tokens ADD COLUMN provider TEXT NOT NULL DEFAULT "
            "'anonymous'");
        if (!st.ok()) return st;
    }
    auto rows = db.prepare(
        "SELECT uid, created_ms, last_login_ms, fb_id, display_name, photo_url FROM accounts");
    if (!rows.ok()) return rows.error();
    while (rows->step()) {
        Account a;
        a.uid = rows->column_text(0);
        a.created_ms = rows->column_int(1);
        a.last_login_ms = rows->column_int(2);
        // In memory an empty fb_id means "not linked"; on disk the same state is NULL. persist()
        // makes the opposite conversion, so both must change together.
        a.fb_id = rows->column_is_null(3) ? std::string() : rows->column_text(3);
        a.display_name = rows->column_text(4);
        a.photo_url = rows->column_text(5);
        // The index entry has to be made before the account is moved into the map on the next
        // line, which would leave these strings emptied.
        if (!a.fb_id.empty()) m_uid_by_fb[a.fb_id] = a.uid;
        m_accounts[a.uid] = std::move(a);
    }
    // The loop ends in the same way after the last row and after a read error; only the status
    // tells them apart. Without this check a broken read would pass for a shorter list of
    // accounts.
    if (auto s2 = rows->status(); !s2.ok()) return s2;
    // Oldest first, so a bound lowered since keeps each account's newest.
    m_refresh_by_uid.set_bound(max_refresh_tokens);
    auto tokens = db.prepare("SELECT digest, uid, provider FROM refresh_tokens ORDER BY rowid");
    if (!tokens.ok()) return tokens.error();
    std::vector<std::string> dropped;
    while (tokens->step()) {
        // The query selects the digest first, while add_refresh_locked() takes the uid first,
        // hence the swapped columns. Dropped digests are collected and deleted after the loop, so
        // the table does not change under the SELECT that is walking it.
        for (auto& d : add_refresh_locked(tokens->column_text(1), tokens->column_text(0),
                                          tokens->column_text(2)))
            dropped.push_back(std::move(d));
    }
    if (auto s2 = tokens->status(); !s2.ok()) return s2;
    for (const std::string& d : dropped) {
        auto gone = db.prepare("DELETE FROM refresh_tokens WHERE digest = ?1");
        if (!gone.ok()) return gone.error();
        if (auto r = gone->bind(1, d).run(); !r.ok()) return r;
    }
    return Ok{};
}

// Records a refresh token in both maps: m_refresh finds the owner by digest, m_refresh_by_uid
// keeps each account within its bound. The caller holds m_mutex and must delete the returned
// digests from the database too, or they would come back at the next load(). With a bound of 2 and
// tokens A and B held, adding C returns A.
std::vector<std::string> Identity::add_refresh_locked(const std::string& uid,
                                                      const std::string& digest,
                                                      std::string provider) {
    m_refresh[digest] = RefreshToken{uid, std::move(provider)};
    std::vector<std::string> dropped = m_refresh_by_uid.add(uid, digest);
    // Whatever the per-account list lets go must leave m_refresh as well, since refresh() looks
    // only there and would still honour it.
    for (const std::string& d : dropped) m_refresh.erase(d);
    return dropped;
}

// Affects only picture addresses built from now on; accounts store the finished address, so those
// already linked keep the former origin until they link again.
void Identity::set_public_origin(std::string origin) {
    std::lock_guard lock(m_mutex);
    m_public_origin = std::move(origin);
}

std::string Identity::picture_url_locked(const std::string& fb_id) const {
    return m_public_origin + std::string(protocol::k_dev_facebook_picture) + fb_id + ".png";
}

// Returns a copy for callers that want a value of their own; verify_shared() avoids copying the
// claims.
Result<VerifiedToken> Identity::verify(std::string_view id_token) const {
    auto token = verify_shared(id_token);
    if (!token.ok()) return token.error();
    return *token.value();
}

// Answers from the cache when it can, otherwise checks signature, claims and expiry and remembers
// the result. The mutex is held only around the maps and not during the signature check, so two
// threads may check the same new token at once; the later one then just overwrites an equal entry.
Result<std::shared_ptr<const VerifiedToken>> Identity::verify_shared(
    std::string_view id_token) const {
    const std::int64_t now = m_clock.now_ms();
    const std::size_t hash = std::hash<std::string_view>{}(id_token);
    std::shared_ptr<const VerifiedToken> hit;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_verified.find(hash);
        // The key is only a hash, so the full text is compared as well: two tokens with the same
        // hash must not be taken for each other. Copying the shared pointer under the lock keeps
        // the token alive if another thread clears the cache right after.
        if (it != m_verified.end() && it->second.text == id_token) hit = it->second.token;
    }
    if (hit) {
        // Expiry is tested on each hit, because an entry may have run out since it was cached.
        if (hit->expires_ms <= now) return make_error(ErrorKind::expired, "TOKEN_EXPIRED");
        return hit;
    }
    auto claims = m_signer.verify(id_token);
    if (!claims.ok()) return make_error(ErrorKind::auth, "INVALID_ID_TOKEN");
    const json& c = claims.value();
    // A claim that is missing or not a string reads as empty, so it fails the comparisons below
    // instead of throwing.
    auto text = [&](const char* k) {
        auto it = c.find(k);
        return it != c.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Issuer and audience must both name this project, so a token made for another project is
    // refused even if its signature holds. The contains() test must come before c["exp"], since
    // indexing a const json object with a missing key is undefined.
    if (text("iss") != "https://securetoken.google.com/" + m_project || text("aud") != m_project ||
        text("sub").empty() || !c.contains("exp") || !c["exp"].is_number_integer()) {
        return make_error(ErrorKind::auth, "INVALID_ID_TOKEN");
    }
    auto v = std::make_shared<VerifiedToken>();
    v->uid = text("sub");
    // The claim is in seconds and the clock in milliseconds: 1700003600 becomes 1700003600000.
    v->expires_ms = c["exp"].get<std::int64_t>() * 1000;
    // The default stands when the "firebase" claim or its provider is missing or has another type;
    // such a token is not refused.
    v->provider = std::string(protocol::k_provider_anonymous);
    if (c.contains("firebase") && c["firebase"].is_object() &&
        c["firebase"].contains("sign_in_provider") &&
        c["firebase"]["sign_in_provider"].is_string()) {
        v->provider = c["firebase"]["sign_in_provider"].get<std::string>();
    }
    // A token whose expiry equals the current time already counts as expired, the same rule as for
    // cached ones.
    if (v->expires_ms <= now) return make_error(ErrorKind::expired, "TOKEN_EXPIRED");
    // The caller sees the short name "facebook", while v->provider keeps "facebook.com" as the
    // token has it. The full set of claims goes along under "token".
    v->caller.set_auth({{"uid", v->uid},
                        {"provider", v->provider == "facebook.com" ? "facebook" : v->provider},
                        {"token", c}});
    std::lock_guard lock(m_mutex);
    // A well-signed token is refused if its account is not known here, for instance when the
    // database was replaced. The lookup and the insertion below share one lock.
    if (!m_accounts.count(v->uid)) return make_error(ErrorKind::auth, "INVALID_ID_TOKEN");
    // With 10000 entries held, the next new token leaves a cache of one. Tokens already handed out
    // survive the clearing through their shared pointers.
    if (m_verified.size() >= k_verified_cache) m_verified.clear();
    m_verified[hash] = CachedToken{std::string(id_token), v};
    return std::shared_ptr<const VerifiedToken>(std::move(v));
}

// Builds an ID token from the account as it stands, so changes to the link, name, photo or login
// time must be made before the call. The caller holds m_mutex when the account is the one in the
// map. Times are cut to whole seconds: 1700000000999 ms becomes 1700000000.
std::string Identity::mint_locked(const Account& a) const {
    const std::int64_t now_s = m_clock.now_ms() / 1000;
    // The provider follows the account's present link, not the refresh token used. An anonymous
    // account that was linked later therefore gets "facebook.com" even through its older refresh
    // token.
    const bool fb = !a.fb_id.empty();
    json claims = {
        {"iss", "https://securetoken.google.com/" + m_project},
        {"aud", m_project},
        {"auth_time", a.last_login_ms / 1000},
        {"user_id", a.uid},
        {"sub", a.uid},
        {"iat", now_s},
        {"exp", now_s + token_lifetime_s},
        {"firebase",
         {{"identities", fb ? json{{"facebook.com", json::array({a.fb_id})}} : json::object()},
          {"sign_in_provider", fb ? "facebook.com" : "anonymous"}}},
    };
    if (!fb) claims["provider_id"] = "anonymous";
    // Empty names and photos are left out of the claims rather than sent as empty strings.
    if (!a.display_name.empty()) claims["name"] = a.display_name;
    if (!a.photo_url.empty()) claims["picture"] = a.photo_url;
    return m_signer.sign(claims);
}

// Unlinks in memory only; the caller must pass revoke_facebook to persist() so that the database
// follows. Tokens issued for anonymous sign-in stay valid, so the device that created the account
// can still get in. The caller holds m_mutex.
void Identity::drop_facebook_locked(Account& account) {
    // fb_id is the key of this entry, so it must be used before the next line clears it.
    m_uid_by_fb.erase(account.fb_id);
    account.fb_id.clear();
    std::erase_if(m_refresh, [&](const auto& entry) {
        const bool gone = entry.second.uid == account.uid &&
                          entry.second.provider == protocol::k_provider_facebook;
        // Keeps the per-account list in step with m_refresh. The digest can still be read here
        // because erase_if removes the entry only after the predicate has returned. The walk
        // covers the tokens of all accounts, not just this one.
        if (gone) m_refresh_by_uid.remove(account.uid, entry.first);
        return gone;
    });
}

// Mints a new token for a known account without creating a refresh token or touching its login
// time.
Result<std::string> Identity::id_token_for(const std::string& uid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_accounts.find(uid);
    if (it == m_accounts.end()) return make_error(ErrorKind::not_found, "no account " + uid);
    return mint_locked(it->second);
}

std::optional<std::int64_t> Identity::created_ms(const std::string& uid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_accounts.find(uid);
    if (it == m_accounts.end()) return std::nullopt;
    return it->second.created_ms;
}

// Gives an empty array for an account without a Facebook link and one entry otherwise. Name and
// photo are the account's own, so they reflect later changes made through update().
json Identity::provider_info(const Account& a) {
    json info = json::array();
    if (!a.fb_id.empty()) {
        info.push_back({{"providerId", "facebook.com"},
                        {"federatedId", "http://facebook.com/" + a.fb_id},
                        {"rawId", a.fb_id},
                        {"displayName", a.display_name},
                        {"photoUrl", a.photo_url}});
    }
    return info;
}

// Queues the changes as one journal job; done learns later whether they were stored. The account
// is copied into the job, so later changes in memory do not alter what is written. Callers release
// m_mutex first, as the done of sign_up() takes it itself. An empty refresh_digest means no new
// token, as from update().
void Identity::persist(const Account& a, const std::string& refresh_digest,
                       const std::string& provider, bool revoke_facebook,
                       std::function<void(bool)> done, std::vector<std::string> dropped) {
    JournalJob job;
    job.sql = [a, refresh_digest, provider, revoke_facebook,
               dropped = std::move(dropped)](Database& db) -> Status {
        for (const std::string& d : dropped) {
            auto gone = db.prepare("DELETE FROM refresh_tokens WHERE digest = ?1");
            if (!gone.ok()) return gone.error();
            if (auto r = gone->bind(1, d).run(); !r.ok()) return r;
        }
        auto st = db.prepare(
            "INSERT OR REPLACE INTO accounts (uid, created_ms, last_login_ms, fb_id, display_name, "
            "photo_url)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!st.ok()) return st.error();
        st->bind(1, a.uid).bind(2, a.created_ms).bind(3, a.last_login_ms);
        // NULL is what load() reads back as "not linked".
        if (a.fb_id.empty())
            st->bind_null(4);
        else
            st->bind(4, a.fb_id);
        st->bind(5, a.display_name).bind(6, a.photo_url);
        if (auto r = st->run(); !r.ok()) return r;
        // This must run before the insertion below: when an account moves to another Facebook
        // account, the new refresh token has the same uid and provider and would be deleted along
        // with the old ones.
        if (revoke_facebook) {
            auto gone = db.prepare("DELETE FROM refresh_tokens WHERE uid = ?1 AND provider = ?2");
            if (!gone.ok()) return gone.error();
            if (auto r = gone->bind(1, a.uid).bind(2, protocol::k_provider_facebook).run(); !r.ok())
                return r;
        }
        if (refresh_digest.empty()) return Ok{};
        auto rt = db.prepare(
            "INSERT OR REPLACE INTO refresh_tokens (digest, uid, created_ms, provider) VALUES (?1, "
            "?2, ?3, ?4)");
        if (!rt.ok()) return rt.error();
        return rt->bind(1, refresh_digest)
            .bind(2, a.uid)
            .bind(3, a.created_ms)
            .bind(4, provider)
            .run();
    };
    job.done = std::move(done);
    m_journal.append(std::move(job));
}

// Returns false only for a path not in the table, leaving the request unanswered for the caller to
// route elsewhere. True means the request was taken, though the answer may come later, once the
// journal has written.
bool Identity::handle(const std::shared_ptr<Exchange>& exchange) {
    using Op = void (Identity::*)(const std::shared_ptr<Exchange>&);
    static constexpr std::pair<std::string_view, Op> k_paths[] = {
        {protocol::k_sign_up, &Identity::do_sign_up},
        {protocol::k_sign_in_with_idp, &Identity::sign_in_with_idp},
        {protocol::k_lookup, &Identity::lookup},
        {protocol::k_update, &Identity::update},
        {protocol::k_refresh_token, &Identity::refresh},
    };
    const std::string_view path = exchange->request().path();
    const auto served = std::find_if(std::begin(k_paths), std::end(k_paths),
                                     [&](const auto& entry) { return entry.first == path; });
    if (served == std::end(k_paths)) return false;
    const Op op = served->second;
    const HttpRequest& req = exchange->request();
    if (req.method != "POST") {
        exchange->respond(identity_error("POST only", 405));
        return true;
    }
    // A missing key or an unreadable query becomes an empty string, which cannot equal the
    // configured key and so gets the error answer.
    if (!m_api_key.empty()) {
        auto fields = parse_fields(req.query());
        const std::string key = fields.ok() ? field(*fields, "key").value_or("") : std::string();
        if (!secure_equal(key, m_api_key)) {
            exchange->respond(identity_error("API key not valid. Please pass a valid API key."));
            return true;
        }
    }
    (this->*op)(exchange);
    return true;
}

namespace {

// An empty body counts as {}, so a request that needs no fields passes and others fail later on
// the field they lack. Valid JSON that is not an object, such as [], is refused like malformed
// text.
Result<json> body_object(const HttpRequest& req) {
    auto body =
        parse_json(req.body.empty() ? std::string_view("{}") : std::string_view(req.body), 16);
    if (!body.ok() || !body->is_object())
        return make_error(ErrorKind::parse, "INVALID_JSON_PAYLOAD");
    return body;
}

// A missing field and one of another type both read as empty; callers that must tell absent from
// empty use contains().
std::string string_field(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Creates an anonymous account in memory first, then stores it, and calls done with tokens only
// after the write succeeded. The client thus never holds tokens for an account that a restart
// would lose. The callback captures this, so the object must outlive its pending journal jobs.
void Identity::sign_up(std::function<void(Result<json>)> done) {
    const std::string refresh = random_token(32);
    // Only the digest is kept in memory and on disk; the refresh token itself goes to the client
    // and cannot be read back from either.
    const std::string digest = sha256_hex(refresh);
    Account a;
    std::string id_token;
    {
        std::lock_guard lock(m_mutex);
        // The uid is chosen and inserted under one lock, so two sign-ups at the same time cannot
        // settle on the same one.
        do {
            a.uid = random_alnum(k_uid_length);
        } while (m_accounts.count(a.uid));
        a.created_ms = a.last_login_ms = m_clock.now_ms();
        m_accounts[a.uid] = a;
        add_refresh_locked(a.uid, digest, "anonymous");  // a new account drops nothing
        id_token = mint_locked(a);
    }
    const std::int64_t lifetime = token_lifetime_s;
    persist(a, digest, "anonymous", false,
            [this, a, digest, refresh, id_token, lifetime, done = std::move(done)](bool ok) {
                // Takes back all three insertions made above, leaving memory as if the sign-up had
                // not happened and in agreement with the database.
                if (!ok) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_accounts.erase(a.uid);
                        m_refresh.erase(digest);
                        m_refresh_by_uid.remove(a.uid, digest);
                    }
                    return done(make_error(ErrorKind::io, "could not store the account"));
                }
                done(json{{"kind", "identitytoolkit#SignupNewUserResponse"},
                          {"idToken", id_token},
                          {"refreshToken", refresh},
                          {"expiresIn", std::to_string(lifetime)},
                          {"localId", a.uid}});
            });
}

// The body must be a JSON object or empty, but none of its fields is used. A bad body answers 400,
// a failed write 500.
void Identity::do_sign_up(const std::shared_ptr<Exchange>& exchange) {
    auto body = body_object(exchange->request());
    if (!body.ok()) return exchange->respond(identity_error(body.error().message));
    sign_up([exchange](Result<json> answer) {
        if (!answer.ok()) return exchange->respond(identity_error(answer.error().message, 500));
        exchange->respond(json_response(200, answer.value()));
    });
}

// Signs in with a Facebook access token, or links Facebook to the account whose idToken comes
// along. The provider's data is a form-encoded string inside the JSON, with fields such as
// access_token=abc. The provider is asked before m_mutex is taken, so a slow reply does not hold
// up other requests.
void Identity::sign_in_with_idp(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    auto body = body_object(req);
    if (!body.ok()) return exchange->respond(identity_error(body.error().message));
    auto post = parse_fields(string_field(*body, "postBody"));
    if (!post.ok()) return exchange->respond(identity_error("INVALID_IDP_RESPONSE"));
    const std::string provider = field(*post, "providerId").value_or("");
    if (provider != protocol::k_provider_facebook) {
        return exchange->respond(
            identity_error("INVALID_PROVIDER_ID : Provider Id is not supported."));
    }
    const std::string access = field(*post, "access_token").value_or("");
    // An empty access token fails here without asking the provider, and gets the same answer as a
    // rejected one.
    auto fb = access.empty() ? Result<ProviderUser>(make_error(ErrorKind::auth, ""))
                             : m_facebook.user_for_token(access);
    if (!fb.ok())
        return exchange->respond(
            identity_error("INVALID_IDP_RESPONSE : the access token is not valid"));

    std::string link_uid;
    // An idToken that is present but not valid ends the request. Ignoring it would sign the user
    // in to a different or new account instead of linking the one they meant.
    if (const std::string id_token = string_field(*body, "idToken"); !id_token.empty()) {
        auto who = verify(id_token);
        if (!who.ok()) return exchange->respond(identity_error(who.error().message));
        link_uid = who->uid;
    }

    const std::string refresh = random_token(32);
    const std::string digest = sha256_hex(refresh);
    FacebookSignIn in;
    bool linked_elsewhere = false;
    {
        std::lock_guard lock(m_mutex);
        // A false result means nothing was changed, so the refusal below needs no undoing. On
        // success, in holds a copy of the account that can be used after the lock is released.
        linked_elsewhere = !facebook_sign_in_locked(*fb, link_uid, digest, m_clock.now_ms(), in);
    }
    if (linked_elsewhere)
        return exchange->respond(identity_error("FEDERATED_USER_ID_ALREADY_LINKED"));
    const Account& a = in.account;
    json answer = {{"kind", "identitytoolkit#VerifyAssertionResponse"},
                   {"federatedId", "http://facebook.com/" + a.fb_id},
                   {"providerId", "facebook.com"},
                   {"localId", a.uid},
                   {"displayName", a.display_name},
                   {"fullName", a.display_name},
                   {"firstName", first_word(a.display_name)},
                   {"photoUrl", a.photo_url},
                   {"oauthAccessToken", access},
                   {"idToken", in.id_token},
                   {"refreshToken", refresh},
                   {"expiresIn", std::to_string(token_lifetime_s)},
                   {"isNewUser", in.is_new}};
    persist(
        a, digest, std::string(protocol::k_provider_facebook), in.revoke_old_link,
        [exchange, answer = std::move(answer)](bool ok) {
            if (!ok) return exchange->respond(identity_error("could not store the account", 500));
            exchange->respond(json_response(200, answer));
        },
        std::move(in.dropped));
}

// Picks one of three cases: link to link_uid, return to the account already linked, or create one.
// Say Facebook id 42 belongs to account V: without link_uid the user enters V, with link_uid V the
// link is renewed, and with link_uid U the result is false. The caller holds m_mutex, has verified
// link_uid, and passes the results in out to persist().
bool Identity::facebook_sign_in_locked(const ProviderUser& user, const std::string& link_uid,
                                       const std::string& digest, std::int64_t now,
                                       FacebookSignIn& out) {
    Account& a = out.account;
    auto linked = m_uid_by_fb.find(user.id);
    if (!link_uid.empty()) {
        if (linked != m_uid_by_fb.end() && linked->second != link_uid) return false;
        Account& acc = m_accounts[link_uid];
        // A link to another Facebook account replaces the old one, which then signs in
        // no more: its refresh tokens go with it, as on unlinking.
        if (!acc.fb_id.empty() && acc.fb_id != user.id) {
            // Has to happen before the new token is added at the end, since it removes every
            // Facebook refresh token of this account.
            drop_facebook_locked(acc);
            out.revoke_old_link = true;
        }
        acc.fb_id = user.id;
        acc.display_name = user.name;
        acc.photo_url = picture_url_locked(user.id);
        acc.last_login_ms = now;
        a = acc;
    } else if (linked != m_uid_by_fb.end()) {
        // Only the login time changes on a return; name and photo stay, so what the user set
        // through update() is not overwritten by the provider's values.
        Account& acc = m_accounts[linked->second];
        acc.last_login_ms = now;
        a = acc;
    } else {
        out.is_new = true;
        do {
            a.uid = random_alnum(k_uid_length);
        } while (m_accounts.count(a.uid));
        a.created_ms = a.last_login_ms = now;
        a.fb_id = user.id;
        a.display_name = user.name;
        a.photo_url = picture_url_locked(user.id);
        m_accounts[a.uid] = a;
    }
    // Makes the index match the new or changed link; for a returning user it rewrites the same
    // value.
    m_uid_by_fb[a.fb_id] = a.uid;
    out.dropped = add_refresh_locked(a.uid, digest, std::string(protocol::k_provider_facebook));
    // Comes last because the token carries the link, name, photo and login time set above.
    out.id_token = mint_locked(a);
    return true;
}

void Identity::lookup(const std::shared_ptr<Exchange>& exchange) {
    auto body = body_object(exchange->request());
    if (!body.ok()) return exchange->respond(identity_error(body.error().message));
    // verify() locks m_mutex itself, so it must be called before the block below takes it. A
    // missing idToken reads as empty and fails there.
    auto who = verify(string_field(*body, "idToken"));
    if (!who.ok()) return exchange->respond(identity_error(who.error().message));
    json user;
    {
        std::lock_guard lock(m_mutex);
        const Account& a = m_accounts.at(who->uid);
        user = {{"localId", a.uid},
                {"providerUserInfo", provider_info(a)},
                {"createdAt", std::to_string(a.created_ms)},
                {"lastLoginAt", std::to_string(a.last_login_ms)}};
        if (!a.display_name.empty()) user["displayName"] = a.display_name;
        if (!a.photo_url.empty()) user["photoUrl"] = a.photo_url;
    }
    // The account may have been made a moment ago and still be on its way to the disk.
    m_journal.after_durable([exchange, user = std::move(user)](bool ok) {
        if (!ok) return exchange->respond(identity_error("storage failure", 500));
        exchange->respond(json_response(200, {{"kind", "identitytoolkit#GetAccountInfoResponse"},
                                              {"users", json::array({user})}}));
    });
}

// Changes name and photo, removes the Facebook link, or both, and answers with a fresh ID token
// showing the result. It hands out no refresh token; the ones that survive the change go on
// working.
void Identity::update(const std::shared_ptr<Exchange>& exchange) {
    auto body = body_object(exchange->request());
    if (!body.ok()) return exchange->respond(identity_error(body.error().message));
    auto who = verify(string_field(*body, "idToken"));
    if (!who.ok()) return exchange->respond(identity_error(who.error().message));
    bool unlink = false;
    if (auto del = body->find("deleteProvider"); del != body->end()) {
        if (!del->is_array()) return exchange->respond(identity_error("INVALID_JSON_PAYLOAD"));
        // Other providers in the list are ignored rather than refused, so a list without
        // "facebook.com" unlinks nothing.
        for (const auto& p : *del) unlink = unlink || (p.is_string() && p == "facebook.com");
    }
    const std::string name = string_field(*body, "displayName");
    const std::string photo = string_field(*body, "photoUrl");
    // The limits count bytes, not characters, and are checked before anything is changed.
    if (name.size() > 1000 || photo.size() > 2000)
        return exchange->respond(identity_error("INVALID_JSON_PAYLOAD"));
    Account a;
    std::string id_token;
    {
        std::lock_guard lock(m_mutex);
        Account& acc = m_accounts.at(who->uid);
        if (unlink && !acc.fb_id.empty()) drop_facebook_locked(acc);
        // contains() separates absent from empty: without the field the old name stays, with "" it
        // is cleared. The same goes for the photo, and unlinking alone leaves both as they were.
        if (body->contains("displayName")) acc.display_name = name;
        if (body->contains("photoUrl")) acc.photo_url = photo;
        a = acc;
        // Minted after the unlinking, so the new token already names the anonymous provider.
        id_token = mint_locked(a);
    }
    json answer = {{"kind", "identitytoolkit#SetAccountInfoResponse"},
                   {"localId", a.uid},
                   {"providerUserInfo", provider_info(a)},
                   {"idToken", id_token},
                   {"expiresIn", std::to_string(token_lifetime_s)}};
    if (!a.display_name.empty()) answer["displayName"] = a.display_name;
    if (!a.photo_url.empty()) answer["photoUrl"] = a.photo_url;
    persist(a, {}, {}, unlink, [exchange, answer = std::move(answer)](bool ok) {
        if (!ok) return exchange->respond(identity_error("could not store the account", 500));
        exchange->respond(json_response(200, answer));
    });
}

// Exchanges a refresh token for a new ID token. The refresh token is not replaced: the same one is
// returned and stays usable. The login time does not change either, so the new token has a later
// expiry but the old auth_time.
void Identity::refresh(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    std::string grant, token;
    const std::string_view type = req.header("content-type");
    // A substring test, so "application/json; charset=utf-8" counts as JSON; a missing or
    // different type is read as a form.
    if (type.find("application/json") != std::string_view::npos) {
        auto body = body_object(req);
        if (!body.ok()) return exchange->respond(identity_error(body.error().message));
        grant = string_field(*body, "grant_type");
        token = string_field(*body, "refresh_token");
    } else {
        auto fields = parse_fields(req.body);
        if (!fields.ok()) return exchange->respond(identity_error("INVALID_GRANT_TYPE"));
        grant = field(*fields, "grant_type").value_or("");
        token = field(*fields, "refresh_token").value_or("");
    }
    if (grant != "refresh_token") return exchange->respond(identity_error("INVALID_GRANT_TYPE"));
    if (token.empty()) return exchange->respond(identity_error("MISSING_REFRESH_TOKEN"));
    std::string uid, id_token;
    {
        std::lock_guard lock(m_mutex);
        // The maps hold digests, so the presented token is hashed before the lookup. If nothing is
        // found, uid stays empty, and the error is sent after the lock is released.
        auto it = m_refresh.find(sha256_hex(token));
        if (it != m_refresh.end() && m_accounts.count(it->second.uid)) {
            uid = it->second.uid;
            id_token = mint_locked(m_accounts.at(uid));
        }
    }
    if (uid.empty()) return exchange->respond(identity_error("INVALID_REFRESH_TOKEN"));
    // access_token and id_token carry the same string.
    json answer = {{"access_token", id_token}, {"expires_in", std::to_string(token_lifetime_s)},
                   {"token_type", "Bearer"},   {"refresh_token", token},
                   {"id_token", id_token},     {"user_id", uid},
                   {"project_id", m_project}};
    // A refresh token handed out a moment ago may still be on its way to the disk.
    m_journal.after_durable([exchange, answer = std::move(answer)](bool ok) {
        if (!ok) return exchange->respond(identity_error("storage failure", 500));
        exchange->respond(json_response(200, answer));
    });
}

}  // namespace tavrik::server
