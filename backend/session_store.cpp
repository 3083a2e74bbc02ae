/*
 * Keeps sessions in SQLite from token request to expiry. CreatePending inserts a row without keys,
 * Authorize fills them in once, and Find returns only rows that have keys and are not idle,
 * renewing them on each use. RecordRequest and SetUser work on a session Find returned, and Prune
 * deletes what has expired. All of them share one connection, so the lock also ties each Changes()
 * call to the statement before it.
 */
#include "backend/session_store.h"

#include <stdexcept>

#include "backend/sealed_box.h"

namespace backend {
namespace {

// A random version-4 UUID: 122 random bits in the usual text form.
std::string NewToken() {
    Velmora::Bytes bytes = Velmora::RandomBytes(16);
    // Sets the high half of byte 6 to 4, the UUID version: 0xAB becomes 0x4B. The next line sets
    // the top two bits of byte 8 to 10, the variant: 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Velmora::HexLower(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace

SessionStore::SessionStore(const std::string& path, Velmora::Bytes storageKey, SessionLimits limits)
    : db_(path), storageKey_(std::move(storageKey)), limits_(limits) {
    // Checks the member, because the parameter has already been moved from.
    if (storageKey_.size() != 32) throw std::invalid_argument("storage key must be 32 bytes");
    db_.Execute("PRAGMA journal_mode=WAL;");
    db_.Execute(
        "CREATE TABLE IF NOT EXISTS sessions ("
        "  id TEXT PRIMARY KEY,"
        "  sealed_keys BLOB,"
        "  client_version TEXT NOT NULL,"
        "  created INTEGER NOT NULL,"
        "  last_seen INTEGER NOT NULL,"
        "  user_id INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX IF NOT EXISTS sessions_last_seen ON sessions(last_seen);"
        "CREATE TABLE IF NOT EXISTS seen_requests ("
        "  session_id TEXT NOT NULL,"
        "  sig_time INTEGER NOT NULL,"
        "  digest TEXT NOT NULL,"
        "  PRIMARY KEY (session_id, sig_time, digest)) WITHOUT ROWID;");
}

std::string SessionStore::IdOf(std::string_view token) {
    // Unsalted on purpose of lookup: the same token must give the same id every time, or its row
    // could not be found.
    return Velmora::HexLower(Velmora::Sha256(token));
}

std::optional<std::string> SessionStore::CreatePending(std::string_view clientVersion,
                                                       std::int64_t now) {
    // The count and the insert happen under one lock, so two callers cannot both take the last
    // free place.
    std::lock_guard lock(mutex_);
    Statement count = db_.Prepare("SELECT COUNT(*) FROM sessions WHERE sealed_keys IS NULL");
    count.Step();
    // Expired pending rows still count until Prune deletes them, so new tokens depend on Prune
    // being run.
    if (count.ColumnInt(0) >= limits_.maxPending) return std::nullopt;
    std::string token = NewToken();
    db_.Prepare("INSERT INTO sessions (id, client_version, created, last_seen) VALUES (?, ?, ?, ?)")
        .Bind(1, IdOf(token))
        .Bind(2, clientVersion)
        .Bind(3, now)
        .Bind(4, now)
        .Step();
    return token;
}

bool SessionStore::Authorize(std::string_view token, const SessionKeys& keys, std::int64_t now) {
    // Key first, then IV: 32 + 16 = 48 bytes, the layout Find splits again.
    Velmora::Bytes plain = keys.key;
    plain.insert(plain.end(), keys.iv.begin(), keys.iv.end());
    Velmora::Bytes sealed = Seal(storageKey_, plain);
    std::lock_guard lock(mutex_);
    // The conditions sit in the UPDATE itself, so checking and storing are one step. A second call
    // with the same token matches no row and cannot replace the keys. With the default limit, a
    // token exactly 300 seconds old still passes.
    db_.Prepare(
           "UPDATE sessions SET sealed_keys = ?, last_seen = ? "
           "WHERE id = ? AND sealed_keys IS NULL AND created >= ?")
        .BindBlob(1, sealed)
        .Bind(2, now)
        .Bind(3, IdOf(token))
        .Bind(4, now - limits_.pendingSeconds)
        .Step();
    return db_.Changes() == 1;
}

std::optional<Session> SessionStore::Find(std::string_view token, std::int64_t now) {
    std::lock_guard lock(mutex_);
    Session session;
    session.id = IdOf(token);
    // The idle limit is tested here as well, so an expired session is refused even before Prune
    // has removed it.
    Statement select = db_.Prepare(
        "SELECT sealed_keys, client_version, user_id FROM sessions "
        "WHERE id = ? AND sealed_keys IS NOT NULL AND last_seen >= ?");
    select.Bind(1, session.id).Bind(2, now - limits_.idleSeconds);
    if (!select.Step()) return std::nullopt;
    // A box that does not open was sealed under another service key: the session is void.
    auto plain = Open(storageKey_, select.ColumnBlob(0));
    // Checked before the split below, which would read past the end of a shorter buffer.
    if (!plain || plain->size() != 48) return std::nullopt;
    session.keys.key.assign(plain->begin(), plain->begin() + 32);
    session.keys.iv.assign(plain->begin() + 32, plain->end());
    session.clientVersion = select.ColumnText(1);
    session.userId = select.ColumnInt(2);
    // Moves the idle deadline forward, so it counts from the last use and not from the login.
    db_.Prepare("UPDATE sessions SET last_seen = ? WHERE id = ?").Bind(1, now).Bind(2, session.id).Step();
    return session;
}

bool SessionStore::RecordRequest(const Session& session, std::int64_t sigTime,
                                 std::string_view digest) {
    std::lock_guard lock(mutex_);
    // The primary key spans session, time and digest, so a repeated request is ignored by the
    // insert and changes 0 rows, while a new one changes 1.
    db_.Prepare("INSERT OR IGNORE INTO seen_requests (session_id, sig_time, digest) VALUES (?, ?, ?)")
        .Bind(1, session.id)
        .Bind(2, sigTime)
        .Bind(3, digest)
        .Step();
    return db_.Changes() == 1;
}

void SessionStore::SetUser(const Session& session, std::int64_t userId) {
    std::lock_guard lock(mutex_);
    db_.Prepare("UPDATE sessions SET user_id = ? WHERE id = ?").Bind(1, userId).Bind(2, session.id).Step();
}

void SessionStore::Prune(std::int64_t now) {
    std::lock_guard lock(mutex_);
    // Both deletes commit together, so a failure cannot remove sessions and leave their remembered
    // requests behind.
    db_.Execute("BEGIN");
    try {
        db_.Prepare(
               "DELETE FROM sessions WHERE (sealed_keys IS NULL AND created < ?) OR last_seen < ?")
            .Bind(1, now - limits_.pendingSeconds)
            .Bind(2, now - limits_.idleSeconds)
            .Step();
        // Must follow the delete above, since it looks for sessions that are gone. Requests of a
        // live session are kept however old they are.
        db_.Execute(
            "DELETE FROM seen_requests WHERE session_id NOT IN (SELECT id FROM sessions)");
        db_.Execute("COMMIT");
    } catch (...) {
        // Without this the shared connection would stay inside the transaction, and the next BEGIN
        // would fail.
        db_.Execute("ROLLBACK");
        throw;
    }
}

}  // namespace backend
