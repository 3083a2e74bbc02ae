/*
 * Stores each side's view of a contact as its own row, so a pair of accounts has up to two:
 * (owner, other) and (other, owner). An open request is PendingRequest for the asker and Request
 * for the asked, and a friendship is Friend in both. The helpers work on the Database passed to
 * them, which lets Befriend, Ignore and Remove read both rows and write them inside one
 * transaction. Methods with a single statement use With instead.
 */
#include "backend/bound_sql.h"
#include "backend/contact_store.h"

namespace backend {
namespace {

std::optional<ContactState> FindIn(Database& db, std::int64_t owner, std::int64_t other) {
    Statement select = db.Prepare("SELECT state FROM contacts WHERE owner_id = ? AND other_id = ?");
    select.Bind(1, owner).Bind(2, other);
    // No row is a result of its own and must not be turned into 0, which is the number of Friend.
    if (!select.Step()) return std::nullopt;
    return static_cast<ContactState>(select.ColumnInt(0));
}

void Put(Database& db, std::int64_t owner, std::int64_t other, ContactState state) {
    // Replaces the state of an existing row, whatever it was. The conflict clause needs a unique
    // key on (owner_id, other_id).
    Statement upsert = db.Prepare(
        "INSERT INTO contacts (owner_id, other_id, state) VALUES (?, ?, ?) "
        "ON CONFLICT (owner_id, other_id) DO UPDATE SET state = excluded.state");
    upsert.Bind(1, owner).Bind(2, other).Bind(3, static_cast<std::int64_t>(state));
    upsert.Step();
}

void Drop(Database& db, std::int64_t owner, std::int64_t other) {
    RunBound(db, "DELETE FROM contacts WHERE owner_id = ? AND other_id = ?", {owner, other});
}

// The other side's row about `owner` goes with a friendship or a request between them, but
// never with the other's own ignore.
void DropMirror(Database& db, std::int64_t owner, std::int64_t other) {
    auto mirror = FindIn(db, other, owner);
    if (mirror && *mirror != ContactState::Ignore) Drop(db, other, owner);
}

}  // namespace

ContactStore::ContactStore(GameDatabase& db) : db_(db) {}

std::optional<ContactState> ContactStore::Find(std::int64_t owner, std::int64_t other) {
    return db_.With([&](Database& db) { return FindIn(db, owner, other); });
}

std::vector<std::int64_t> ContactStore::List(std::int64_t owner, ContactState state,
                                             std::int64_t limit, std::int64_t offset) {
    return db_.With([&](Database& db) {
        // The fixed order by id keeps LIMIT and OFFSET pages from overlapping while the rows stay
        // the same.
        Statement select = db.Prepare(
            "SELECT other_id FROM contacts WHERE owner_id = ? AND state = ? "
            "ORDER BY other_id LIMIT ? OFFSET ?");
        select.Bind(1, owner).Bind(2, static_cast<std::int64_t>(state)).Bind(3, limit).Bind(4, offset);
        std::vector<std::int64_t> ids;
        while (select.Step()) ids.push_back(select.ColumnInt(0));
        return ids;
    });
}

std::int64_t ContactStore::Count(std::int64_t owner, ContactState state) {
    return db_.With([&](Database& db) {
        Statement select = db.Prepare("SELECT COUNT(*) FROM contacts WHERE owner_id = ? AND state = ?");
        select.Bind(1, owner).Bind(2, static_cast<std::int64_t>(state));
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

ContactState ContactStore::Befriend(std::int64_t owner, std::int64_t other) {
    return db_.InTransaction([&](Database& db) {
        auto mine = FindIn(db, owner, other);
        auto theirs = FindIn(db, other, owner);
        if (mine == ContactState::Friend) return ContactState::Friend;
        // Their open request makes this call an acceptance. If A asks B, the rows are A to B -1
        // and B to A 1; when B then calls, `theirs` is -1 and both rows become 0.
        if (theirs == ContactState::PendingRequest) {
            Put(db, owner, other, ContactState::Friend);
            Put(db, other, owner, ContactState::Friend);
            return ContactState::Friend;
        }
        Put(db, owner, other, ContactState::PendingRequest);
        if (theirs != ContactState::Ignore) Put(db, other, owner, ContactState::Request);
        return ContactState::PendingRequest;
    });
}

void ContactStore::Ignore(std::int64_t owner, std::int64_t other) {
    db_.InTransaction([&](Database& db) {
        auto theirs = FindIn(db, other, owner);
        // A request they sent stays pending on their side: they learn nothing of the ignore.
        if (theirs == ContactState::Friend || theirs == ContactState::Request) Drop(db, other, owner);
        // Also overwrites a request received from them, so accepting it later takes a new
        // Befriend.
        Put(db, owner, other, ContactState::Ignore);
    });
}

void ContactStore::Remove(std::int64_t owner, std::int64_t other) {
    db_.InTransaction([&](Database& db) {
        auto mine = FindIn(db, owner, other);
        if (!mine) return;
        Drop(db, owner, other);
        // `mine` was read before the row was dropped. When an ignore ends, their row stays: a
        // request they sent is still -1, and a later Befriend by `owner` makes the two friends at
        // once.
        if (*mine != ContactState::Ignore) DropMirror(db, owner, other);
    });
}

bool ContactStore::AreFriends(std::int64_t a, std::int64_t b) {
    // One row is enough, since Befriend writes both Friend rows together and Ignore and Remove end
    // both.
    return Find(a, b) == ContactState::Friend;
}

void ContactStore::DeleteAccount(std::int64_t id) {
    db_.With([&](Database& db) {
        RunBound(db, "DELETE FROM contacts WHERE owner_id = ? OR other_id = ?", {id, id});
    });
}

}  // namespace backend
