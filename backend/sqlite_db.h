#pragma once
// A thin RAII layer over SQLite: one connection and the prepared statements run on it. Every
// value reaches SQL through a bound parameter. Not thread-safe: the owner serialises use.

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace backend {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConstraintError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

class Database;

// A prepared statement of a connection; when it goes, it is reset and kept by the connection
// for the next use of the same SQL, so a busy service parses each query once.
class Statement {
public:
    Statement(Database& owner, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQL.
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindDouble(int index, double value);
    Statement& BindBlob(int index, std::span<const std::uint8_t> bytes);
    Statement& BindNull(int index);

    // True while a row is available; false when the statement is done. A constraint violation
    // throws ConstraintError so callers can tell it from other failures.
    bool Step();
    // Makes the statement ready to run again; bound values stay until rebound.
    void Reset() { sqlite3_reset(stmt_); }
    std::int64_t ColumnInt(int index) const;
    std::string ColumnText(int index) const;
    double ColumnDouble(int index) const;
    std::vector<std::uint8_t> ColumnBlob(int index) const;
    bool ColumnIsNull(int index) const;

private:
    Database& owner_;
    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    static constexpr int kBusyTimeoutMs = 30000;

    // Opens (creating when missing, owner-only) the database file; throws DatabaseError on
    // failure. A read-only connection refuses every write.
    explicit Database(const std::string& path, bool readOnly = false);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Write-ahead logging: readers never wait for the writer, nor the writer for them.
    void UseWal();
    // Runs fixed SQL without parameters (schema, pragmas).
    void Execute(std::string_view sql);
    Statement Prepare(std::string_view sql) { return Statement(*this, sql); }
    std::int64_t Changes() const { return sqlite3_changes64(db_); }

private:
    friend class Statement;
    static constexpr std::size_t kMaxCachedStatements = 200;

    sqlite3* db_ = nullptr;
    // Prepared statements not in use, by their SQL.
    std::unordered_multimap<std::string, sqlite3_stmt*> cached_;
};

}  // namespace backend
