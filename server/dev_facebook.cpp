// The development Facebook: test users, their access tokens, Graph answers and pictures.
#include "server/dev_facebook.h"

#include <cstdio>

#include "protocol/cloud.h"
#include "protocol/path.h"
#include "server/request_parse.h"
#include "server/secrets.h"

namespace tavrik::server {

namespace {

// Issues access tokens for named test users, then answers requests that present such a token with
// the user's JSON and a link to a PNG drawn on demand. handle() picks issue_token, graph_me or
// picture by path. Users and tokens live in maps guarded by m_mutex, which load() fills from the
// database; new entries go into the maps first, then to the tables through a journal job whose
// completion sends the answer. Tokens are stored and looked up by digest, so the plain token is
// never written to the tables.
HttpResponse graph_error(int status, const std::string& message) {
    return json_response(
        status, {{"error", {{"message", message}, {"type", "OAuthException"}, {"code", 190}}}});
}

// Most significant byte first, the order PNG and the zlib trailer require: 145 becomes 00 00 00 91
// in hex.
void put_u32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The CRC-32 that PNG uses, worked bit by bit without a table.
std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, hence the separate body
    // string.
    std::string body = std::string(type, 4) + data;
    png += body;
    put_u32(png, crc32(body));
}

}  // namespace

// Builds the image in three steps: raw scanlines, a zlib stream around them, then the PNG chunks.
// At 145 by 145 a scanline takes 145 * 3 + 1 = 436 bytes, 63,220 in total.
std::string disc_png(int width, int height, std::uint32_t fg, std::uint32_t bg) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>((width * 3 + 1) * height));
    const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) * 0.4;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (int x = 0; x < width; ++x) {
            // Measures from the pixel's centre, which keeps the disc symmetrical: at width 145, cx
            // is 72.5 and pixel 72 has dx = 0.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const std::uint32_t c = dx * dx + dy * dy <= r * r ? fg : bg;
            raw += static_cast<char>(c >> 16);
            raw += static_cast<char>(c >> 8);
            raw += static_cast<char>(c);
        }
    }
    // zlib stream of stored (uncompressed) deflate blocks.
    std::string z = "\x78\x01";
    // Adler-32 over the uncompressed bytes, as zlib requires. a starts at 1 and b sums the
    // successive values of a, so b also depends on byte order.
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65,535 bytes, so longer data is split. The off == 0 test lets
    // empty data through once, since the stream still needs a final block.
    for (std::size_t off = 0; off < raw.size() || off == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - off);
        const bool last = off + n >= raw.size();
        z += static_cast<char>(last ? 1 : 0);
        // The length goes low byte first, followed by its complement: 63,220 is F6F4 in hex,
        // written as F4 F6 0B 09.
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, off, n);
        off += n;
        if (last) break;
    }
    put_u32(z, (b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr, static_cast<std::uint32_t>(height));
    // The explicit length 5 keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

DevFacebook::DevFacebook(Journal& journal, const core::Clock& clock)
    : m_journal(journal), m_clock(clock) {}

// Takes no lock, so it must finish before other threads use this object. Expired tokens stay in
// the table but are not loaded.
Status DevFacebook::load() {
    Database& db = m_journal.database();
    auto st = db.exec(
        "CREATE TABLE IF NOT EXISTS fb_users (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
        "CREATE TABLE IF NOT EXISTS fb_tokens (digest TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
        " expires_ms INTEGER NOT NULL)");
    if (!st.ok()) return st;
    auto users = db.prepare("SELECT id, name FROM fb_users");
    if (!users.ok()) return users.error();
    while (users->step()) {
        ProviderUser u{users->column_text(0), users->column_text(1)};
        // The name index must be filled before the next line moves u away.
        m_id_by_name[u.name] = u.id;
        m_by_id[u.id] = std::move(u);
    }
    auto tokens =
        db.prepare("SELECT digest, user_id, expires_ms FROM fb_tokens WHERE expires_ms > ?1");
    if (!tokens.ok()) return tokens.error();
    tokens->bind(1, m_clock.now_ms());
    while (tokens->step()) {
        m_tokens[tokens->column_text(0)] = TokenInfo{tokens->column_text(1), tokens->column_int(2)};
    }
    return tokens->status();
}

void DevFacebook::set_public_origin(std::string origin) {
    std::lock_guard lock(m_mutex);
    m_public_origin = std::move(origin);
}

// Returns a copy made under m_mutex, which is not recursive: a caller must not already hold it.
std::string DevFacebook::origin() const {
    std::lock_guard lock(m_mutex);
    return m_public_origin;
}

Result<ProviderUser> DevFacebook::user_for_token(const std::string& access_token) const {
    const std::string digest = sha256_hex(access_token);
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(digest);
    // A token is already invalid at the exact millisecond it expires, matching the strict > in
    // load(). Unknown and expired tokens get the same message.
    if (it == m_tokens.end() || it->second.expires_ms <= m_clock.now_ms()) {
        return make_error(ErrorKind::auth, "Invalid OAuth access token.");
    }
    auto user = m_by_id.find(it->second.user_id);
    if (user == m_by_id.end()) return make_error(ErrorKind::auth, "Invalid OAuth access token.");
    return user->second;
}

bool DevFacebook::handle(const std::shared_ptr<Exchange>& exchange) {
    const std::string_view path = exchange->request().path();
    if (path == protocol::k_dev_facebook_token) {
        issue_token(exchange);
        return true;
    }
    if (path == protocol::k_graph_me) {
        graph_me(exchange);
        return true;
    }
    // Matches by prefix, unlike the two exact paths above, because the user's id and ".png" follow
    // it.
    if (path.substr(0, protocol::k_dev_facebook_picture.size()) ==
        protocol::k_dev_facebook_picture) {
        picture(exchange, path.substr(protocol::k_dev_facebook_picture.size()));
        return true;
    }
    return false;
}

void DevFacebook::issue_token(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "POST")
        return exchange->respond(HttpResponse::error(405, "POST a {\"name\"}"));
    auto body = parse_json(req.body, 8);
    if (!body.ok() || !body->is_object() || !body->contains("name") ||
        !(*body)["name"].is_string()) {
        return exchange->respond(graph_error(400, "expected {\"name\":\"<test user's name>\"}"));
    }
    const std::string name = (*body)["name"].get<std::string>();
    bool printable = !name.empty() && name.size() <= 100 && protocol::valid_utf8(name);
    // unsigned char matters here: UTF-8 bytes from 0x80 up would be negative as signed char and
    // fail the 0x20 test.
    for (unsigned char c : name) printable = printable && c >= 0x20 && c != 0x7F;
    if (!printable)
        return exchange->respond(
            graph_error(400, "a test user's name is 1 to 100 printable characters"));

    const std::string own = body->value("access_token", std::string());
    const std::string token = "DEV" + random_token(32);
    const std::string digest = sha256_hex(token);
    const std::int64_t expires = m_clock.now_ms() + token_lifetime_ms;
    ProviderUser user;
    bool created = false;
    bool refused = false;
    {
        // One lock spans finding or making the user and recording the token, so two requests for
        // the same new name cannot both create it. The answers are sent after it is released.
        std::lock_guard lock(m_mutex);
        refused = !user_named_locked(name, own, user, created);
        if (!refused) m_tokens[digest] = TokenInfo{user.id, expires};
    }
    if (refused)
        return exchange->respond(
            graph_error(403, "that test user exists; log in with one of its own access tokens"));
    JournalJob job;
    // Captures copies because the job can run after this function has returned. The user row is
    // written only when the user is new; the token row is written either way.
    job.sql = [user, created, digest, expires](Database& db) -> Status {
        if (created) {
            auto st = db.prepare("INSERT OR REPLACE INTO fb_users (id, name) VALUES (?1, ?2)");
            if (!st.ok()) return st.error();
            if (auto r = st->bind(1, user.id).bind(2, user.name).run(); !r.ok()) return r;
        }
        auto st = db.prepare(
            "INSERT OR REPLACE INTO fb_tokens (digest, user_id, expires_ms) VALUES (?1, ?2, ?3)");
        if (!st.ok()) return st.error();
        return st->bind(1, digest).bind(2, user.id).bind(3, expires).run();
    };
    // Clients are told seconds: the default 60 days gives 5,184,000.
    const std::int64_t lifetime_s = token_lifetime_ms / 1000;
    // The token reaches the client only once the journal reports the rows stored; otherwise the
    // client gets a 500.
    job.done = [exchange, token, user, lifetime_s](bool ok) {
        if (!ok) return exchange->respond(graph_error(500, "could not store the token"));
        exchange->respond(json_response(200, {{"access_token", token},
                                              {"token_type", "bearer"},
                                              {"expires_in", lifetime_s},
                                              {"user_id", user.id},
                                              {"name", user.name}}));
    };
    m_journal.append(std::move(job));
}

bool DevFacebook::user_named_locked(const std::string& name, const std::string& own_token,
                                    ProviderUser& user, bool& created) {
    auto known = m_id_by_name.find(name);
    if (known != m_id_by_name.end()) {
        // Without a token of its own, held stays at end() and an existing name is refused below.
        auto held = own_token.empty() ? m_tokens.end() : m_tokens.find(sha256_hex(own_token));
        if (held == m_tokens.end() || held->second.user_id != known->second ||
            held->second.expires_ms <= m_clock.now_ms())
            return false;
        user = m_by_id[known->second];
        return true;
    }
    // Numeric ids, as the real provider's are.
    std::string id;
    // An id is "1" and 15 digits, so it never starts with a zero. Drawing repeats until the id is
    // unused, which m_mutex keeps true until it is inserted.
    do {
        id = "1" + random_digits(15);
    } while (m_by_id.count(id));
    user = ProviderUser{id, name};
    m_by_id[id] = user;
    m_id_by_name[name] = id;
    created = true;
    return true;
}

// Must run without m_mutex held, since user_for_token() and origin() each take it.
void DevFacebook::graph_me(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "GET") return exchange->respond(graph_error(405, "GET only"));
    auto fields = parse_fields(req.query());
    if (!fields.ok()) return exchange->respond(graph_error(400, fields.error().message));
    // The query parameter wins over the bearer token from the request.
    std::string token = field(*fields, "access_token").value_or(bearer_token(req));
    auto user = user_for_token(token);
    if (!user.ok()) return exchange->respond(graph_error(400, user.error().message));
    const std::string wanted = field(*fields, "fields").value_or("id,name,picture");
    Json answer = {{"id", user->id}};
    if (wanted.find("name") != std::string::npos) answer["name"] = user->name;
    if (wanted.find("picture") != std::string::npos) {
        answer["picture"] = {{"data",
                              {{"height", 145},
                               {"width", 145},
                               {"is_silhouette", false},
                               {"url", origin() + std::string(protocol::k_dev_facebook_picture) +
                                           user->id + ".png"}}}};
    }
    exchange->respond(json_response(200, answer));
}

void DevFacebook::picture(const std::shared_ptr<Exchange>& exchange, std::string_view rest) {
    // At least five characters means an id of one or more before ".png".
    if (rest.size() < 5 || rest.substr(rest.size() - 4) != ".png") {
        return exchange->respond(HttpResponse::error(404, "no such picture"));
    }
    const std::string id(rest.substr(0, rest.size() - 4));
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        known = m_by_id.count(id) != 0;
    }
    if (!known) return exchange->respond(HttpResponse::error(404, "no such test user"));
    // A colour of its own for every user, from the id's digest.
    const std::string h = sha256_hex(id);
    // The first six hex digits form a 24-bit colour, and the OR lifts each channel to at least
    // 0x40: 1203A0 becomes 5243E0. The same id gives the same colour on every request.
    const std::uint32_t fg =
        static_cast<std::uint32_t>(std::stoul(h.substr(0, 6), nullptr, 16)) | 0x404040u;
    HttpResponse r;
    r.content_type = "image/png";
    r.body = disc_png(145, 145, fg, 0xF0F0F0u);
    exchange->respond(std::move(r));
}

}  // namespace tavrik::server
