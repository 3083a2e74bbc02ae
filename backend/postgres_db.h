#pragma once
// The PostgreSQL implementation of the storage interface, over libpq: one connection to the
// server and the statements prepared on it, kept by their SQL and parameter types. The stores'
// SQL is translated once per text (postgres_dialect.h). A connection that the server dropped
// (a restart) fails the call in progress and connects again on the next one.

#include <libpq-fe.h>

#include <map>
#include <string>

#include "backend/storage.h"

namespace backend {

class PostgresDatabase : public Database {
public:
    // Connects to `url` ("postgresql://USER@HOST:PORT/DB"); throws DatabaseError when the
    // server cannot be reached. A read-only connection refuses every write.
    explicit PostgresDatabase(std::string url, bool readOnly = false);
    ~PostgresDatabase() override;
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    void Execute(std::string_view sql) override;
    Statement Prepare(std::string_view sql) override;
    std::int64_t Changes() const override { return changes_; }
    bool HasTable(std::string_view table) override;
    bool HasColumn(std::string_view table, std::string_view column) override;

private:
    friend class PostgresStatement;

    // The live connection, made again when the last one broke.
    PGconn* Connection();
    // The name of the statement prepared for `sql` with `types`, preparing it when new.
    const std::string& Prepared(const std::string& sql, const std::vector<Oid>& types);
    // Throws the error of a failed result (ConstraintError for a broken constraint) after
    // clearing it; a broken connection is noted so the next call connects again.
    [[noreturn]] void Fail(PGresult* result, std::string_view what);
    void Counted(PGresult* result);
    void EnsureCollation();
    const std::string& Translated(std::string_view sql);

    std::string url_;
    bool readOnly_;
    PGconn* conn_ = nullptr;
    std::int64_t changes_ = 0;
    std::map<std::string, std::string, std::less<>> translated_;
    std::map<std::pair<std::string, std::vector<Oid>>, std::string> prepared_;
};

}  // namespace backend
