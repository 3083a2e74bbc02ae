/*
 * Stores each group as one row of user_groups plus one row of group_members per member. Reads run
 * inside db_.With and writes inside db_.InTransaction, so a change that touches both tables is
 * kept or dropped as a whole. The helpers take the Database handed to that call instead of opening
 * their own, which keeps the member rows in step with the groups they belong to. The owner lives
 * only in the group's row and counts as a member only if listed as one.
 */
#include "backend/bound_sql.h"
#include "backend/group_store.h"

#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Both conditions hold exactly one placeholder, so List and Count bind the account first whichever
// is chosen. Only these constants are joined into the SQL text; values from callers are bound.
constexpr const char* kOwned = "owner_id = ?";
constexpr const char* kJoined = "id IN (SELECT group_id FROM group_members WHERE account_id = ?)";

std::vector<std::int64_t> Members(Database& db, std::int64_t id) {
    Statement select = db.Prepare(
        "SELECT account_id FROM group_members WHERE group_id = ? ORDER BY account_id");
    select.Bind(1, id);
    std::vector<std::int64_t> members;
    while (select.Step()) members.push_back(select.ColumnInt(0));
    return members;
}

// Expects the columns id, name, owner_id and custom_data in that order, so a new SELECT must keep
// it. Custom data that does not parse as an object becomes an empty one, so the group can still be
// read.
std::vector<Group> ReadGroups(Database& db, Statement& select) {
    std::vector<Group> groups;
    while (select.Step()) {
        Group group;
        group.id = select.ColumnInt(0);
        group.name = select.ColumnText(1);
        group.ownerId = select.ColumnInt(2);
        group.customData =
            Velmora::ParseJsonObject(select.ColumnText(3)).value_or(nlohmann::json::object());
        groups.push_back(std::move(group));
    }
    // Runs one more query per group once the outer select is exhausted: a page of 20 groups costs
    // 21 queries.
    for (Group& group : groups) group.members = Members(db, group.id);
    return groups;
}

// A row that would break a uniqueness constraint is skipped without failing the rest of the list.
void Insert(Database& db, std::int64_t id, const std::vector<std::int64_t>& members) {
    Statement insert = db.Prepare("INSERT OR IGNORE INTO group_members (group_id, account_id) VALUES (?, ?)");
    for (std::int64_t member : members) {
        insert.Bind(1, id).Bind(2, member);
        insert.Step();
        // A stepped statement must be reset before it can take the next member's values.
        insert.Reset();
    }
}

}  // namespace

GroupStore::GroupStore(GameDatabase& db) : db_(db) {}

std::optional<Group> GroupStore::Find(std::int64_t id) {
    return db_.With([&](Database& db) -> std::optional<Group> {
        Statement select = db.Prepare("SELECT id, name, owner_id, custom_data FROM user_groups WHERE id = ?");
        select.Bind(1, id);
        auto groups = ReadGroups(db, select);
        if (groups.empty()) return std::nullopt;
        return std::move(groups.front());
    });
}

// The order by id keeps pages from overlapping while the groups stay the same: limit 20 with
// offset 40 gives the 41st to 60th.
std::vector<Group> GroupStore::List(std::int64_t accountId, bool membership, std::int64_t limit,
                                    std::int64_t offset) {
    return db_.With([&](Database& db) {
        Statement select = db.Prepare(std::string("SELECT id, name, owner_id, custom_data FROM user_groups WHERE ") +
                                      (membership ? kJoined : kOwned) + " ORDER BY id LIMIT ? OFFSET ?");
        select.Bind(1, accountId).Bind(2, limit).Bind(3, offset);
        return ReadGroups(db, select);
    });
}

// Uses the same conditions as List, so the total fits its pages.
std::int64_t GroupStore::Count(std::int64_t accountId, bool membership) {
    return db_.With([&](Database& db) {
        Statement select = db.Prepare(std::string("SELECT COUNT(*) FROM user_groups WHERE ") +
                                      (membership ? kJoined : kOwned));
        select.Bind(1, accountId);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

std::int64_t GroupStore::Save(const Group& group) {
    return db_.InTransaction([&](Database& db) {
        // Bytes that are not valid UTF-8 are replaced; the default handler would throw and abandon
        // the save.
        std::string data = group.customData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::int64_t id = group.id;
        if (id == 0) {
            Statement insert = db.Prepare(
                "INSERT INTO user_groups (name, owner_id, custom_data) VALUES (?, ?, ?) RETURNING id");
            insert.Bind(1, group.name).Bind(2, group.ownerId).Bind(3, data);
            insert.Step();
            id = insert.ColumnInt(0);
        } else {
            // The owner is left out on purpose of the update: a changed ownerId in `group` has no
            // effect on an existing row.
            Statement update = db.Prepare("UPDATE user_groups SET name = ?, custom_data = ? WHERE id = ?");
            update.Bind(1, group.name).Bind(2, data).Bind(3, id);
            update.Step();
            // Clearing first makes the given list the whole membership: saving {2, 4} over {1, 2,
            // 3} leaves 2 and 4.
            RunBound(db, "DELETE FROM group_members WHERE group_id = ?", {id});
        }
        Insert(db, id, group.members);
        return id;
    });
}

void GroupStore::Delete(std::int64_t id) {
    db_.InTransaction([&](Database& db) {
        RunBound(db, "DELETE FROM group_members WHERE group_id = ?", {id});
        RunBound(db, "DELETE FROM user_groups WHERE id = ?", {id});
    });
}

void GroupStore::AddMembers(std::int64_t id, const std::vector<std::int64_t>& members) {
    db_.InTransaction([&](Database& db) { Insert(db, id, members); });
}

void GroupStore::RemoveMembers(std::int64_t id, const std::vector<std::int64_t>& members) {
    db_.InTransaction([&](Database& db) {
        Statement remove = db.Prepare("DELETE FROM group_members WHERE group_id = ? AND account_id = ?");
        for (std::int64_t member : members) {
            remove.Bind(1, id).Bind(2, member);
            remove.Step();
            remove.Reset();
        }
    });
}

bool GroupStore::Belongs(std::int64_t id, std::int64_t accountId) {
    return db_.With([&](Database& db) {
        // The numbered parameters are each used twice but bound once. A group that does not exist
        // gives no row, hence false.
        Statement select = db.Prepare(
            "SELECT 1 FROM user_groups WHERE id = ?1 AND (owner_id = ?2 OR EXISTS "
            "(SELECT 1 FROM group_members WHERE group_id = ?1 AND account_id = ?2))");
        select.Bind(1, id).Bind(2, accountId);
        return select.Step();
    });
}

void GroupStore::DeleteAccount(std::int64_t accountId) {
    db_.InTransaction([&](Database& db) {
        // The order matters: the first statement finds the account's own groups through
        // user_groups, so deleting those first would leave their other members' rows behind.
        for (const char* sql :
             {"DELETE FROM group_members WHERE account_id = ?1 OR group_id IN "
              "(SELECT id FROM user_groups WHERE owner_id = ?1)",
              "DELETE FROM user_groups WHERE owner_id = ?1"}) {
            RunBound(db, sql, {accountId});
        }
    });
}

}  // namespace backend
