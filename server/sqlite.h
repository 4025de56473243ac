// Small RAII wrappers over SQLite: a connection and prepared statements with bound values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrik::server {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding counts from 1, as in SQLite. Text is copied.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind_null(int index);

    // Steps once: true while a row is ready, false when done; errors end up in status().
    bool step();
    // Runs to completion and resets, for statements without result rows.
    Status run();
    void reset();

    std::string column_text(int index) const;
    std::int64_t column_int(int index) const;
    bool column_is_null(int index) const;

    Status status() const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    int m_last = 0;
};

class Database {
public:
    // Opens (creating) the file in WAL mode. `full_sync` makes every commit reach the disk
    // before it returns (synchronous=FULL); without it a commit survives a crash of the
    // process but not of the machine (synchronous=NORMAL). `sync_floor_ms` (benchmarks and
    // tests) makes every sync of the file take at least that long, as on a slower disk.
    static Result<Database> open(const std::string& file, bool full_sync, int sync_floor_ms = 0);

    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

}  // namespace tavrik::server
