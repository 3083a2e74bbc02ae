#pragma once
// Sessions of the platform protocol, kept in SQLite so a restart keeps players logged in.
//
// A session starts pending when a client asks for a token and becomes authorised once the
// client hands over its AES key and IV. The store never holds a token or key in the clear: rows
// are found by the SHA-256 of the token, and key and IV are sealed under the service's storage
// key. It also remembers the enveloped requests of a session to refuse replays.
// Thread-safe: every call takes the store's lock; its writes take turns with other writers of
// the same file through SQLite's busy wait.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/storage.h"
#include "platform/protocol/crypto.h"

namespace backend {

struct SessionKeys {
    Velmora::Bytes key;  // 32 bytes
    Velmora::Bytes iv;   // 16 bytes
};

struct Session {
    std::string id;  // the stored form of the token
    SessionKeys keys;
    std::string clientVersion;
    std::int64_t userId = 0;  // 0: nobody logged in on this session
};

struct SessionLimits {
    std::int64_t pendingSeconds = 300;           // a token not authorised by then is dropped
    std::int64_t idleSeconds = 30 * 24 * 3600;   // an unused session is dropped after this
    // Pending sessions in all and per client address; a new one beyond either cap pushes out
    // the oldest pending one (of that address first), so a flood cannot keep others out.
    std::int64_t maxPending = 10000;
    std::int64_t maxPendingPerAddress = 64;
    // A request older than the session's newest by more than this (in the client's own
    // clock, so its offset does not matter) is refused, and what is remembered against
    // replays is kept for this long only. Two hours cover a clock change of summer time.
    std::int64_t replayWindowTicks = 2LL * 3600 * 10'000'000;
};

class SessionStore {
public:
    // Opens or creates the database; `storageKey` (32 bytes) seals the session keys.
    SessionStore(const std::string& path, Velmora::Bytes storageKey, SessionLimits limits = {});

    // A new pending session for a client at `address`, and its token.
    std::optional<std::string> CreatePending(std::string_view clientVersion, std::int64_t now,
                                             std::string_view address = {});
    // Stores the keys of a pending session; false when the token names no pending session.
    bool Authorize(std::string_view token, const SessionKeys& keys, std::int64_t now);
    // The authorised session of `token`, marked as used at `now`.
    std::optional<Session> Find(std::string_view token, std::int64_t now);
    // Remembers a request of the session (`sigTime` in the client's ticks); false when the
    // same one was seen before or it is older than the replay window.
    bool RecordRequest(const Session& session, std::int64_t sigTime, std::string_view digest);
    // Logs `userId` in on the session (0: logs out).
    void SetUser(const Session& session, std::int64_t userId);
    // Pending sessions now (for tests and tools).
    std::int64_t PendingCount();
    // Remembered requests now (for tests and tools).
    std::int64_t SeenCount();
    // Drops expired sessions and what is remembered about them.
    void Prune(std::int64_t now);

private:
    static std::string IdOf(std::string_view token);
    template <class Work>
    auto InTransaction(Work&& work);

    std::mutex mutex_;
    std::unique_ptr<Database> db_;
    Velmora::Bytes storageKey_;
    SessionLimits limits_;
};

}  // namespace backend
