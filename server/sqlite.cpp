// SQLite connection and statement wrappers.
#include "server/sqlite.h"

#include <sqlite3.h>

#include <utility>

#include "server/sync_floor.h"

namespace tavrik::server {

// Owns SQLite connections and prepared statements and turns their result codes into Status and
// Result values. A connection comes from open, prepare makes statements on it, and a statement is
// bound, stepped and read, or driven to its end by run. The last step's code stays in m_last, from
// which status builds the error with the connection's message. A move empties the source's handle,
// so each handle is released once.
Statement::~Statement() {
    if (m_stmt) sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_last(other.m_last) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (m_stmt) sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_last = other.m_last;
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind_null(int index) {
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

bool Statement::step() {
    m_last = sqlite3_step(m_stmt);
    return m_last == SQLITE_ROW;
}

Status Statement::run() {
    // A failed step ends the loop just as the last row does, so only status tells them apart; it
    // is taken before reset makes further SQLite calls.
    while (step()) {
    }
    Status st = status();
    reset();
    return st;
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter left unbound next time
    // NULL.
    sqlite3_clear_bindings(m_stmt);
}

std::string Statement::column_text(int index) const {
    // The text comes first because fetching it may convert the value, which can change the byte
    // count.
    const auto* p = sqlite3_column_text(m_stmt, index);
    const int n = sqlite3_column_bytes(m_stmt, index);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(m_stmt, index);
}

bool Statement::column_is_null(int index) const {
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

Status Statement::status() const {
    // A statement not stepped yet has m_last 0, which is SQLITE_OK, and so counts as fine.
    if (m_last == SQLITE_OK || m_last == SQLITE_DONE || m_last == SQLITE_ROW) return Ok{};
    return make_error(ErrorKind::io, std::string("SQLite: ") + sqlite3_errmsg(m_db));
}

Result<Database> Database::open(const std::string& file, bool full_sync, int sync_floor_ms) {
    Database db;
    // NOMUTEX leaves locking to the callers: two threads must not use one connection, or its
    // statements, at once.
    const int rc = sqlite3_open_v2(file.c_str(), &db.m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   sync_floor_vfs(sync_floor_ms));
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and is closed by
        // db's destructor.
        std::string why = db.m_db ? sqlite3_errmsg(db.m_db) : "out of memory";
        return make_error(ErrorKind::io, "cannot open " + file + ": " + why);
    }
    sqlite3_busy_timeout(db.m_db, 5000);
    auto st = db.exec("PRAGMA journal_mode=WAL");
    if (st.ok()) st = db.exec(full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    if (st.ok()) st = db.exec("PRAGMA foreign_keys=OFF");
    if (!st.ok()) return st.error();
    return db;
}

Database::~Database() {
    // The v2 close waits for unfinalized statements, so a Statement may outlive its Database.
    if (m_db) sqlite3_close_v2(m_db);
}

Database::Database(Database&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        if (m_db) sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Status Database::exec(std::string_view sql) {
    char* err = nullptr;
    // sqlite3_exec needs a terminating zero, which a string_view need not have.
    const std::string text(sql);
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errmsg(m_db);
        sqlite3_free(err);
        return make_error(ErrorKind::io, "SQLite: " + why);
    }
    return Ok{};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        return make_error(ErrorKind::io, std::string("SQLite: ") + sqlite3_errmsg(m_db));
    }
    return Statement(m_db, stmt);
}

}  // namespace tavrik::server
