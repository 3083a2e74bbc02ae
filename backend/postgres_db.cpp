/*
 * Runs the stores' SQL on a PostgreSQL server through one libpq connection. SQL text is translated
 * once and cached; a statement gathers its parameters, and its first Step prepares it on the
 * server, or finds it prepared, and executes it. The whole result is then held in memory, where
 * later Steps move a row index and the column methods parse the text cells. Connection comes
 * before any use of the prepared names, because it may reconnect and forget them. Server errors
 * pass through Fail, which frees the result and throws.
 */
#include "backend/postgres_db.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "backend/postgres_dialect.h"

namespace backend {
namespace {

// Type identifiers of the server's built-in types.
constexpr Oid kUnknownType = 0;
constexpr Oid kInt8Type = 20;
constexpr Oid kFloat8Type = 701;
constexpr Oid kByteaType = 17;

// Gives 0 to 15, for example 12 for c or C, and -1 for a character that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// One query with its parameters and, after the first Step, its result. It keeps a reference to the
// database, which must outlive it.
class PostgresStatement : public StatementCore {
public:
    PostgresStatement(PostgresDatabase& owner, const std::string& sql) : owner_(owner), sql_(sql) {}
    ~PostgresStatement() override { PQclear(result_); }

    void Bind(int index, std::int64_t value) override { Set(index, std::to_string(value), kInt8Type, 0); }
    // The type is left unknown so that the server infers it from where the parameter stands in the
    // SQL.
    void Bind(int index, std::string_view text) override { Set(index, std::string(text), kUnknownType, 0); }
    void BindDouble(int index, double value) override {
        // to_chars writes the shortest text that reads back as the same double, at most 24
        // characters, so the buffer suffices and the error needs no check.
        char text[32];
        auto [end, error] = std::to_chars(text, text + sizeof text, value);
        Set(index, std::string(text, end), kFloat8Type, 0);
    }
    void BindBlob(int index, std::span<const std::uint8_t> bytes) override {
        // Format 1 sends the bytes as they are, zero bytes included, with the length passed
        // separately; the other binds send text, format 0.
        Set(index, std::string(bytes.begin(), bytes.end()), kByteaType, 1);
    }
    void BindNull(int index) override { Set(index, std::nullopt, kUnknownType, 0); }

    // The first call executes the query and later ones advance. With two rows it returns true,
    // true, false and then stays false. An INSERT without returned rows gives false at once and is
    // not run again until Reset.
    bool Step() override {
        if (!result_) {
            Run();
            row_ = 0;
        } else if (row_ < PQntuples(result_)) {
            ++row_;
        }
        return row_ < PQntuples(result_);
    }

    // Drops the result but keeps the bound values, so the next Step executes again with whatever
    // was not rebound.
    void Reset() override {
        PQclear(result_);
        result_ = nullptr;
        row_ = 0;
    }

    // NULL and text that is not a number give 0, because from_chars leaves number untouched when
    // it fails.
    std::int64_t ColumnInt(int index) const override {
        const char* text = Cell(index);
        if (!text) return 0;
        // The server writes booleans as t and f, where callers expect 1 and 0.
        if (text[0] == 't' || text[0] == 'f') return text[0] == 't';
        std::string_view value(text);
        // Integer parsing would stop at the point or exponent and read 1e3 as 1; going through a
        // double gives 1000, and 12.7 becomes 12.
        if (value.find_first_of(".eE") != std::string_view::npos) return static_cast<std::int64_t>(std::strtod(text, nullptr));
        std::int64_t number = 0;
        std::from_chars(value.data(), value.data() + value.size(), number);
        return number;
    }

    std::string ColumnText(int index) const override {
        const char* text = Cell(index);
        return text ? std::string(text, static_cast<std::size_t>(PQgetlength(result_, row_, index))) : std::string();
    }

    double ColumnDouble(int index) const override {
        const char* text = Cell(index);
        if (!text) return 0;
        if (text[0] == 't' || text[0] == 'f') return text[0] == 't';
        return std::strtod(text, nullptr);
    }

    std::vector<std::uint8_t> ColumnBlob(int index) const override {
        // Text results carry bytes as "\x" and two hex digits each.
        std::string_view text = Cell(index) ? std::string_view(Cell(index)) : std::string_view();
        std::vector<std::uint8_t> bytes;
        // Cells without the prefix are not in hex form, so their characters are returned as the
        // bytes.
        if (!text.starts_with("\\x")) return std::vector<std::uint8_t>(text.begin(), text.end());
        // Takes two digits at a time after the prefix: \x4a6F gives 0x4a and 0x6f. A lone last
        // digit is ignored, and a bad digit ends the loop with the bytes read so far.
        for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
            int high = HexDigit(text[i]);
            int low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0) break;
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        return bytes;
    }

    bool ColumnIsNull(int index) const override { return !Cell(index); }

private:
    // Indexes start at 1. The three lists grow together, and skipped slots hold NULL: binding
    // parameter 3 first leaves 1 and 2 as NULL until they are set.
    void Set(int index, std::optional<std::string> value, Oid type, int format) {
        if (index < 1 || index > 999) throw DatabaseError("bind: parameter " + std::to_string(index) + " out of range");
        auto slot = static_cast<std::size_t>(index);
        if (values_.size() < slot) {
            values_.resize(slot);
            types_.resize(slot, kUnknownType);
            formats_.resize(slot, 0);
        }
        values_[slot - 1] = std::move(value);
        types_[slot - 1] = type;
        formats_[slot - 1] = format;
    }

    void Run() {
        // Must come before Prepared: a reconnect here clears the prepared names, and a name
        // fetched earlier would mean nothing to the new connection.
        PGconn* conn = owner_.Connection();
        const std::string& name = owner_.Prepared(sql_, types_);
        std::vector<const char*> values;
        std::vector<int> lengths;
        // These pointers borrow from values_, which does not change before the call returns; a
        // null pointer is how libpq is told of SQL NULL.
        for (const auto& value : values_) {
            values.push_back(value ? value->data() : nullptr);
            lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        }
        PGresult* result = PQexecPrepared(conn, name.c_str(), static_cast<int>(values.size()), values.data(),
                                          lengths.data(), formats_.data(), 0);
        ExecStatusType status = PQresultStatus(result);
        // Fail frees the result and throws before result_ is set, so a later Step executes the
        // query anew.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) owner_.Fail(result, "step");
        owner_.Counted(result);
        result_ = result;
    }

    // Null stands for SQL NULL, a missing row or a column out of range. The pointer belongs to
    // result_ and dies with it on Reset.
    const char* Cell(int index) const {
        if (!result_ || row_ >= PQntuples(result_) || index < 0 || index >= PQnfields(result_)) return nullptr;
        if (PQgetisnull(result_, row_, index)) return nullptr;
        return PQgetvalue(result_, row_, index);
    }

    PostgresDatabase& owner_;
    std::string sql_;
    std::vector<std::optional<std::string>> values_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    PGresult* result_ = nullptr;
    int row_ = 0;
};

PostgresDatabase::PostgresDatabase(std::string url, bool readOnly) : url_(std::move(url)), readOnly_(readOnly) {
    Connection();
}

PostgresDatabase::~PostgresDatabase() { PQfinish(conn_); }

PGconn* PostgresDatabase::Connection() {
    // This is the state libpq last noted, without asking the server, so a dropped connection shows
    // up only after a call has failed on it.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return conn_;
    PQfinish(conn_);
    // Prepared statements live in the server's session and are gone with the old connection.
    prepared_.clear();
    conn_ = PQconnectdb(url_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        // Copied before PQfinish frees the connection that owns the text.
        std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        throw DatabaseError("cannot reach database " + RedactedLocation(url_) + ": " + message);
    }
    // Notices (such as "relation already exists, skipping") are not errors and not logged.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    if (readOnly_) {
        // Execute calls Connection again, which returns at once because conn_ is already set and
        // good.
        Execute("SET default_transaction_read_only = on");
    } else {
        EnsureCollation();
    }
    return conn_;
}

// Names compare without case on the file database (COLLATE NOCASE); the server's equivalent is
// a nondeterministic collation, made by the first instance that needs it.
void PostgresDatabase::EnsureCollation() {
    // The outer check skips the lock once the collation exists. Instances starting together queue
    // on the lock, and the later ones then find it made through IF NOT EXISTS. The lock ends with
    // the transaction. Level 2 ignores case but still tells accents apart.
    std::string sql = "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_collation WHERE collname = 'nocase') THEN "
                      "PERFORM pg_advisory_xact_lock(" + std::to_string(kWriterLockKey) + "); "
                      "CREATE COLLATION IF NOT EXISTS nocase (provider = icu, locale = 'und-u-ks-level2', "
                      "deterministic = false); END IF; END $$";
    PGresult* result = PQexec(conn_, sql.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) Fail(result, "collation");
    PQclear(result);
}

void PostgresDatabase::Fail(PGresult* result, std::string_view what) {
    // state points into the result, so it has to be evaluated before PQclear below.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = result ? PQresultErrorMessage(result) : "";
    if (message.empty() && conn_) message = PQerrorMessage(conn_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // SQLSTATE class 23 covers integrity violations, such as 23505 for a duplicate key.
    bool constraint = state && std::string_view(state).starts_with("23");
    PQclear(result);
    if (constraint) throw ConstraintError(message);
    throw DatabaseError(std::string(what) + ": " + message);
}

void PostgresDatabase::Counted(PGresult* result) {
    std::string_view command = PQcmdStatus(result);
    // Other commands leave changes_ alone, so a SELECT after an UPDATE does not disturb the count.
    if (command.starts_with("INSERT") || command.starts_with("UPDATE") || command.starts_with("DELETE")) {
        changes_ = std::atoll(PQcmdTuples(result));
    }
}

// The returned reference stays valid as the cache grows, since map entries do not move.
const std::string& PostgresDatabase::Translated(std::string_view sql) {
    auto found = translated_.find(sql);
    if (found == translated_.end()) found = translated_.emplace(std::string(sql), ToPostgresSql(sql)).first;
    return found->second;
}

// The types are part of the key because the server fixes them on preparing; the same SQL bound
// with other types gets a statement of its own. Uses conn_ directly, so the caller must have
// called Connection.
const std::string& PostgresDatabase::Prepared(const std::string& sql, const std::vector<Oid>& types) {
    auto key = std::make_pair(sql, types);
    if (auto found = prepared_.find(key); found != prepared_.end()) return found->second;
    // Names run s0, s1 and so on. Entries are removed only all together on a reconnect, so the
    // size gives a name unused on this connection.
    std::string name = "s" + std::to_string(prepared_.size());
    PGresult* result = PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) Fail(result, "prepare");
    PQclear(result);
    return prepared_.emplace(std::move(key), std::move(name)).first->second;
}

void PostgresDatabase::Execute(std::string_view sql) {
    const std::string& text = Translated(sql);
    if (text.empty()) return;  // settings of the file database only
    PGconn* conn = Connection();
    // PQexec accepts several commands in one text and returns the last one's result, so changes_
    // then reflects that one.
    PGresult* result = PQexec(conn, text.c_str());
    ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result, "execute");
    Counted(result);
    PQclear(result);
}

// Nothing is sent to the server yet; an error in the SQL appears at the first Step.
Statement PostgresDatabase::Prepare(std::string_view sql) {
    return Statement(std::make_unique<PostgresStatement>(*this, Translated(sql)));
}

// Looks in the current schema alone, and compares the name exactly, case included.
bool PostgresDatabase::HasTable(std::string_view table) {
    return Prepare("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?")
        .Bind(1, table)
        .Step();
}

// A missing table gives false as well, just like a missing column.
bool PostgresDatabase::HasColumn(std::string_view table, std::string_view column) {
    return Prepare(
               "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ? "
               "AND column_name = ?")
        .Bind(1, table)
        .Bind(2, column)
        .Step();
}

}  // namespace backend
