#pragma once
// Contacts between accounts: one row per (owner, other) pair as the owner sees the other
// (friend, request sent, request received, ignored). Friendship and requests keep both rows
// in step; an ignore is the owner's alone. Thread-safe through the shared GameDatabase.

#include <cstdint>
#include <optional>
#include <vector>

#include "backend/game_database.h"

namespace backend {

// The numbers of the protocol.
enum class ContactState : int { PendingRequest = -1, Friend = 0, Request = 1, Ignore = 2 };

class ContactStore {
public:
    explicit ContactStore(GameDatabase& db);

    std::optional<ContactState> Find(std::int64_t owner, std::int64_t other);
    // The others of `owner` in `state`, by id; one page.
    std::vector<std::int64_t> List(std::int64_t owner, ContactState state, std::int64_t limit,
                                   std::int64_t offset);
    std::int64_t Count(std::int64_t owner, ContactState state);

    // Asks `other` for friendship, or accepts its request; an other that ignores `owner` gets
    // no request, though `owner` sees it as sent. The resulting state for `owner`.
    ContactState Befriend(std::int64_t owner, std::int64_t other);
    // Ignores `other`: ends a friendship and drops the request `owner` sent.
    void Ignore(std::int64_t owner, std::int64_t other);
    // Drops the contact: ends a friendship, withdraws or declines a request, stops ignoring.
    void Remove(std::int64_t owner, std::int64_t other);
    bool AreFriends(std::int64_t a, std::int64_t b);

    void DeleteAccount(std::int64_t id);

private:
    GameDatabase& db_;
};

}  // namespace backend
