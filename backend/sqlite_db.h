#pragma once
// The SQLite implementation of the storage interface: one connection to a database file and
// the prepared statements run on it, kept for reuse by their SQL.

#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "backend/storage.h"

namespace backend {

class SqliteDatabase : public Database {
public:
    static constexpr int kBusyTimeoutMs = 30000;

    // Opens (creating when missing, owner-only) the database file; throws DatabaseError on
    // failure. A read-only connection refuses every write.
    explicit SqliteDatabase(const std::string& path, bool readOnly = false);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void UseWal() override;
    void Execute(std::string_view sql) override;
    Statement Prepare(std::string_view sql) override;
    std::int64_t Changes() const override { return sqlite3_changes64(db_); }
    bool HasTable(std::string_view table) override;
    bool HasColumn(std::string_view table, std::string_view column) override;
    bool Shared() const override { return path_ != ":memory:"; }

private:
    friend class SqliteStatement;
    static constexpr std::size_t kMaxCachedStatements = 200;

    std::string path_;
    sqlite3* db_ = nullptr;
    // Prepared statements not in use, by their SQL.
    std::unordered_multimap<std::string, sqlite3_stmt*> cached_;
};

}  // namespace backend
