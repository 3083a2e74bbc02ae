#include "backend/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backend {
namespace {

// The files hold password records and e-mail addresses: owner-only, whatever the umask, and
// an older file (with its journal files, which SQLite creates with the file's own mode) is
// tightened the same way. An existing file is never opened here: closing a descriptor of it
// would drop the locks that this process's connections hold on it.
void MakeOwnerOnly(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::string file = path + suffix;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0) {
            ::chmod(file.c_str(), info.st_mode & 0700);
        }
    }
}

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

// A prepared statement; when it goes, it is reset and kept by the connection for the next use
// of the same SQL, so a busy service parses each query once.
class SqliteStatement : public StatementCore {
public:
    SqliteStatement(SqliteDatabase& owner, std::string_view sql) : owner_(owner), db_(owner.db_), sql_(sql) {
        if (auto found = owner_.cached_.find(sql_); found != owner_.cached_.end()) {
            stmt_ = found->second;
            owner_.cached_.erase(found);
            return;
        }
        if (sqlite3_prepare_v3(db_, sql_.data(), static_cast<int>(sql_.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                               nullptr) != SQLITE_OK) {
            Fail(db_, "prepare");
        }
    }

    ~SqliteStatement() override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (owner_.cached_.size() < SqliteDatabase::kMaxCachedStatements) {
            owner_.cached_.emplace(std::move(sql_), stmt_);
        } else {
            sqlite3_finalize(stmt_);
        }
    }

    void Bind(int index, std::int64_t value) override {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
    }

    void Bind(int index, std::string_view text) override {
        // An empty view may have no data at all, which SQLite would bind as NULL.
        if (sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8) != SQLITE_OK) {
            Fail(db_, "bind");
        }
    }

    void BindDouble(int index, double value) override {
        if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
    }

    void BindBlob(int index, std::span<const std::uint8_t> bytes) override {
        // A zero-length blob must still be a blob, not NULL.
        static const std::uint8_t kEmpty = 0;
        const void* data = bytes.empty() ? &kEmpty : bytes.data();
        if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
            Fail(db_, "bind");
        }
    }

    void BindNull(int index) override {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "bind");
    }

    bool Step() override {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(stmt_);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(message);
        throw DatabaseError("step: " + message);
    }

    void Reset() override { sqlite3_reset(stmt_); }

    std::int64_t ColumnInt(int index) const override { return sqlite3_column_int64(stmt_, index); }

    std::string ColumnText(int index) const override {
        const unsigned char* text = sqlite3_column_text(stmt_, index);
        if (!text) return {};
        return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
    }

    double ColumnDouble(int index) const override { return sqlite3_column_double(stmt_, index); }

    std::vector<std::uint8_t> ColumnBlob(int index) const override {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
        int size = sqlite3_column_bytes(stmt_, index);
        if (!data || size <= 0) return {};
        return {data, data + size};
    }

    bool ColumnIsNull(int index) const override { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

private:
    SqliteDatabase& owner_;
    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

SqliteDatabase::SqliteDatabase(const std::string& path, bool readOnly) : path_(path) {
    MakeOwnerOnly(path);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    // Writers take turns: a connection that finds the file locked waits for its turn rather
    // than failing the request.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (readOnly) Execute("PRAGMA query_only=1;");
    // Pages are read from the mapped file rather than copied in by a system call each.
    Execute("PRAGMA mmap_size=268435456;");
}

void SqliteDatabase::UseWal() {
    Execute("PRAGMA journal_mode=WAL;");
    // In WAL mode a commit is durable against a crash of the process at this level; only a
    // power loss may undo the last commits, and the file stays consistent either way.
    Execute("PRAGMA synchronous=NORMAL;");
}

SqliteDatabase::~SqliteDatabase() {
    for (auto& [sql, stmt] : cached_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void SqliteDatabase::Execute(std::string_view sql) {
    char* error = nullptr;
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError("execute: " + message);
    }
}

Statement SqliteDatabase::Prepare(std::string_view sql) {
    return Statement(std::make_unique<SqliteStatement>(*this, sql));
}

bool SqliteDatabase::HasTable(std::string_view table) {
    Statement exists = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    return exists.Bind(1, table).Step();
}

bool SqliteDatabase::HasColumn(std::string_view table, std::string_view column) {
    Statement columns = Prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    return columns.Bind(1, table).Bind(2, column).Step();
}

}  // namespace backend
