#pragma once
// The storage interface of the back-end: a connection (`Database`) and the prepared statements
// run on it (`Statement`), with two implementations behind it, an SQLite file (the embedded
// default) and a PostgreSQL server. Stores write their SQL once, in the SQLite dialect with `?`
// parameters; the PostgreSQL connection translates it. Every value reaches SQL through a bound
// parameter. A connection is not thread-safe: its owner serialises use.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// What one implementation does for a prepared statement.
class StatementCore {
public:
    virtual ~StatementCore() = default;
    virtual void Bind(int index, std::int64_t value) = 0;
    virtual void Bind(int index, std::string_view text) = 0;
    virtual void BindDouble(int index, double value) = 0;
    virtual void BindBlob(int index, std::span<const std::uint8_t> bytes) = 0;
    virtual void BindNull(int index) = 0;
    virtual bool Step() = 0;
    virtual void Reset() = 0;
    virtual std::int64_t ColumnInt(int index) const = 0;
    virtual std::string ColumnText(int index) const = 0;
    virtual double ColumnDouble(int index) const = 0;
    virtual std::vector<std::uint8_t> ColumnBlob(int index) const = 0;
    virtual bool ColumnIsNull(int index) const = 0;
};

// A prepared statement of a connection; it must not outlive the connection.
class Statement {
public:
    explicit Statement(std::unique_ptr<StatementCore> core) : core_(std::move(core)) {}
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Parameters are numbered from 1, as in SQL.
    Statement& Bind(int index, std::int64_t value) { return core_->Bind(index, value), *this; }
    Statement& Bind(int index, std::string_view text) { return core_->Bind(index, text), *this; }
    Statement& BindDouble(int index, double value) { return core_->BindDouble(index, value), *this; }
    Statement& BindBlob(int index, std::span<const std::uint8_t> bytes) { return core_->BindBlob(index, bytes), *this; }
    Statement& BindNull(int index) { return core_->BindNull(index), *this; }

    // True while a row is available; false when the statement is done. A constraint violation
    // throws ConstraintError so callers can tell it from other failures.
    bool Step() { return core_->Step(); }
    // Makes the statement ready to run again; bound values stay until rebound.
    void Reset() { core_->Reset(); }
    std::int64_t ColumnInt(int index) const { return core_->ColumnInt(index); }
    std::string ColumnText(int index) const { return core_->ColumnText(index); }
    double ColumnDouble(int index) const { return core_->ColumnDouble(index); }
    std::vector<std::uint8_t> ColumnBlob(int index) const { return core_->ColumnBlob(index); }
    bool ColumnIsNull(int index) const { return core_->ColumnIsNull(index); }

private:
    std::unique_ptr<StatementCore> core_;
};

// Reads the columns of the current row in order, so a store lists what it reads once.
class RowCursor {
public:
    explicit RowCursor(const Statement& row) : row_(row) {}
    std::int64_t Int() { return row_.ColumnInt(next_++); }
    std::string Text() { return row_.ColumnText(next_++); }
    double Double() { return row_.ColumnDouble(next_++); }
    std::vector<std::uint8_t> Blob() { return row_.ColumnBlob(next_++); }
    bool IsNull() const { return row_.ColumnIsNull(next_); }
    void Skip() { ++next_; }

private:
    const Statement& row_;
    int next_ = 0;
};

class Database {
public:
    virtual ~Database() = default;

    // Runs fixed SQL without parameters (schema, transactions); several statements may follow
    // one another.
    virtual void Execute(std::string_view sql) = 0;
    virtual Statement Prepare(std::string_view sql) = 0;
    // Rows changed by the last insert, update or delete.
    virtual std::int64_t Changes() const = 0;
    // For migrations of older databases.
    virtual bool HasTable(std::string_view table) = 0;
    virtual bool HasColumn(std::string_view table, std::string_view column) = 0;
    // A file database switches to write-ahead logging (readers never wait for the writer);
    // a server needs nothing.
    virtual void UseWal() {}
    // False for a database that one process alone can see (SQLite's ":memory:").
    virtual bool Shared() const { return true; }
};

// Runs `work()` inside one transaction on `db` that holds the write lock from the start (so a
// read in it can never be refused when it turns into a write), rolled back on a throw.
template <class Work>
auto InTransaction(Database& db, Work&& work) {
    db.Execute("BEGIN IMMEDIATE");
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            std::forward<Work>(work)();
            db.Execute("COMMIT");
        } else {
            auto result = std::forward<Work>(work)();
            db.Execute("COMMIT");
            return result;
        }
    } catch (...) {
        // A connection that broke mid-transaction has none left to roll back; what failed is
        // the original error, not this.
        try {
            db.Execute("ROLLBACK");
        } catch (const DatabaseError&) {
        }
        throw;
    }
}

// True when `location` names a PostgreSQL server ("postgresql://…" or "postgres://…") rather
// than an SQLite file.
bool IsServerLocation(std::string_view location);

// Opens `location`: an SQLite file (created when missing, owner-only) or a PostgreSQL URL.
// A read-only connection refuses every write. Throws DatabaseError on failure.
std::unique_ptr<Database> OpenDatabase(const std::string& location, bool readOnly = false);

// `location` without its password, for logs and messages.
std::string RedactedLocation(std::string_view location);

}  // namespace backend
