/*
 * Carries a session from a random token through key exchange to use, expiry and removal, with all
 * state in the sessions and seen_requests tables. CreatePending inserts a row without keys,
 * Authorize fills them in once, and Find opens them again for later requests. RecordRequest then
 * checks a request of the found session against its replay window. A null sealed_keys column is
 * what marks a session as pending, so the queries here depend on it.
 */
#include "backend/session_store.h"

#include <algorithm>
#include <stdexcept>

#include "backend/schema.h"
#include "backend/sealed_box.h"

namespace backend {
namespace {

// A random version-4 UUID: 122 random bits in the usual text form.
std::string NewToken() {
    Velmora::Bytes bytes = Velmora::RandomBytes(16);
    // The top four bits become the version and the next line sets the variant: 0xff turns into
    // 0x4f here and into 0xbf in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Velmora::HexLower(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace

// No lock is taken here, since no other thread can reach the store before it is constructed.
SessionStore::SessionStore(const std::string& path, Velmora::Bytes storageKey, SessionLimits limits)
    : db_(OpenDatabase(path)), storageKey_(std::move(storageKey)), limits_(limits) {
    if (storageKey_.size() != 32) throw std::invalid_argument("storage key must be 32 bytes");
    // SQLite cannot switch to WAL inside a transaction, so this comes before the schema setup.
    db_->UseWal();
    // Several instances may start at once: the schema is set up by one at a time.
    backend::InTransaction(*db_, [&] { CreateSchema(*db_); });
}

// The hash is one way, so a row's id cannot be turned back into the token; every lookup by token
// has to go through here.
std::string SessionStore::IdOf(std::string_view token) {
    return Velmora::HexLower(Velmora::Sha256(token));
}

// Runs `work()` under the lock inside one transaction that holds the write lock from the
// start, rolled back on a throw.
template <class Work>
auto SessionStore::InTransaction(Work&& work) {
    // The mutex is not recursive: `work` must use db_ directly, as calling another locking method
    // of this store would deadlock.
    std::lock_guard lock(mutex_);
    return backend::InTransaction(*db_, std::forward<Work>(work));
}

std::optional<std::string> SessionStore::CreatePending(std::string_view clientVersion,
                                                       std::int64_t now, std::string_view address) {
    std::string token = NewToken();
    return InTransaction([&] {
        // Expired tokens first, then the oldest of this address, then the oldest of all.
        db_->Prepare("DELETE FROM sessions WHERE sealed_keys IS NULL AND created < ?")
            .Bind(1, now - limits_.pendingSeconds)
            .Step();
        // LIMIT -1 sets no upper limit, so the inner query yields all rows after the newest OFFSET
        // ones. With a cap of 64 the 63 newest stay and the insert below makes 64.
        db_->Prepare(
               "DELETE FROM sessions WHERE id IN (SELECT id FROM sessions "
               "WHERE sealed_keys IS NULL AND client_address = ? ORDER BY created DESC, rowid DESC LIMIT -1 OFFSET ?)")
            .Bind(1, address)
            .Bind(2, std::max<std::int64_t>(0, limits_.maxPendingPerAddress - 1))
            .Step();
        // Counts what is left after the two deletes above, across all addresses. A cap of 0 or 1
        // clears all pending rows, and the new one is still inserted.
        db_->Prepare(
               "DELETE FROM sessions WHERE id IN (SELECT id FROM sessions "
               "WHERE sealed_keys IS NULL ORDER BY created DESC, rowid DESC LIMIT -1 OFFSET ?)")
            .Bind(1, std::max<std::int64_t>(0, limits_.maxPending - 1))
            .Step();
        db_->Prepare(
               "INSERT INTO sessions (id, client_version, created, last_seen, client_address) "
               "VALUES (?, ?, ?, ?, ?)")
            .Bind(1, IdOf(token))
            .Bind(2, clientVersion)
            .Bind(3, now)
            .Bind(4, now)
            .Bind(5, address)
            .Step();
        // The clear token leaves through this return value alone; the table got its hash.
        return std::optional<std::string>(token);
    });
}

bool SessionStore::Authorize(std::string_view token, const SessionKeys& keys, std::int64_t now) {
    Velmora::Bytes plain = keys.key;
    // Key first, then IV: Find splits the opened box at byte 32 and relies on this order.
    plain.insert(plain.end(), keys.iv.begin(), keys.iv.end());
    Velmora::Bytes sealed = Seal(storageKey_, plain);
    std::lock_guard lock(mutex_);
    // One statement both checks and claims the pending row, so of two calls with the same token
    // just one can change it. With a limit of 300 seconds, a token created at 1000 is accepted up
    // to and including 1300.
    db_->Prepare(
           "UPDATE sessions SET sealed_keys = ?, last_seen = ? "
           "WHERE id = ? AND sealed_keys IS NULL AND created >= ?")
        .BindBlob(1, sealed)
        .Bind(2, now)
        .Bind(3, IdOf(token))
        .Bind(4, now - limits_.pendingSeconds)
        .Step();
    // Read under the same lock, before another statement on this connection can replace the count.
    return db_->Changes() == 1;
}

std::optional<Session> SessionStore::Find(std::string_view token, std::int64_t now) {
    // Marking the session used costs a write, so it is done once a minute at most: the idle
    // limit is counted in days.
    constexpr std::int64_t kTouchEverySeconds = 60;
    std::lock_guard lock(mutex_);
    Session session;
    session.id = IdOf(token);
    Velmora::Bytes sealed;
    std::int64_t lastSeen = 0;
    {
        Statement select = db_->Prepare(
            "SELECT sealed_keys, client_version, user_id, last_seen FROM sessions "
            "WHERE id = ? AND sealed_keys IS NOT NULL AND last_seen >= ?");
        select.Bind(1, session.id).Bind(2, now - limits_.idleSeconds);
        // An unknown token, a pending session and one idle for too long all end here and look the
        // same to the caller.
        if (!select.Step()) return std::nullopt;
        sealed = select.ColumnBlob(0);
        session.clientVersion = select.ColumnText(1);
        session.userId = select.ColumnInt(2);
        lastSeen = select.ColumnInt(3);
    }  // the read ends here, before any write on this connection
    // A box that does not open was sealed under another service key: the session is void.
    auto plain = Open(storageKey_, sealed);
    // 48 bytes are the 32 of the key and the 16 of the IV.
    if (!plain || plain->size() != 48) return std::nullopt;
    session.keys.key.assign(plain->begin(), plain->begin() + 32);
    session.keys.iv.assign(plain->begin() + 32, plain->end());
    if (now - lastSeen >= kTouchEverySeconds) {
        db_->Prepare("UPDATE sessions SET last_seen = ? WHERE id = ?").Bind(1, now).Bind(2, session.id).Step();
    }
    return session;
}

bool SessionStore::RecordRequest(const Session& session, std::int64_t sigTime,
                                 std::string_view digest) {
    return InTransaction([&] {
        std::int64_t newest = 0;
        {
            Statement select = db_->Prepare("SELECT newest_sig_time FROM sessions WHERE id = ?");
            select.Bind(1, session.id);
            // The session may have been pruned or removed since Find returned it.
            if (!select.Step()) return false;
            newest = select.ColumnInt(0);
        }
        // The default window is 72,000,000,000 ticks. With the newest at 100,000,000,000, a
        // request at 28,000,000,000 still passes and one tick less is refused.
        if (sigTime < newest - limits_.replayWindowTicks) return false;
        db_->Prepare("INSERT OR IGNORE INTO seen_requests (session_id, sig_time, digest) VALUES (?, ?, ?)")
            .Bind(1, session.id)
            .Bind(2, sigTime)
            .Bind(3, digest)
            .Step();
        // An ignored insert changes no row, which is how a repeated request shows.
        if (db_->Changes() != 1) return false;
        // A late request inside the window is remembered but must not move the newest time back,
        // or the window would reopen for older ones.
        if (sigTime > newest) {
            db_->Prepare("UPDATE sessions SET newest_sig_time = ? WHERE id = ?").Bind(1, sigTime).Bind(2, session.id).Step();
            // What falls out of the window can no longer be replayed: the window refuses it.
            db_->Prepare("DELETE FROM seen_requests WHERE session_id = ? AND sig_time < ?")
                .Bind(1, session.id)
                .Bind(2, sigTime - limits_.replayWindowTicks)
                .Step();
        }
        return true;
    });
}

void SessionStore::SetUser(const Session& session, std::int64_t userId) {
    std::lock_guard lock(mutex_);
    // Changes nothing, and reports nothing, when the session's row is gone.
    db_->Prepare("UPDATE sessions SET user_id = ? WHERE id = ?").Bind(1, userId).Bind(2, session.id).Step();
}

std::int64_t SessionStore::PendingCount() {
    std::lock_guard lock(mutex_);
    Statement count = db_->Prepare("SELECT COUNT(*) FROM sessions WHERE sealed_keys IS NULL");
    return count.Step() ? count.ColumnInt(0) : 0;
}

std::int64_t SessionStore::SeenCount() {
    std::lock_guard lock(mutex_);
    Statement count = db_->Prepare("SELECT COUNT(*) FROM seen_requests");
    return count.Step() ? count.ColumnInt(0) : 0;
}

void SessionStore::Prune(std::int64_t now) {
    InTransaction([&] {
        db_->Prepare(
               "DELETE FROM sessions WHERE (sealed_keys IS NULL AND created < ?) OR last_seen < ?")
            .Bind(1, now - limits_.pendingSeconds)
            .Bind(2, now - limits_.idleSeconds)
            .Step();
        // Runs after the delete above, so that the subquery lists the surviving sessions only.
        db_->Execute(
            "DELETE FROM seen_requests WHERE session_id NOT IN (SELECT id FROM sessions)");
        return true;
    });
}

}  // namespace backend
