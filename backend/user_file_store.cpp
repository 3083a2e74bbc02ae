#include "backend/user_file_store.h"

#include "backend/bound_sql.h"
#include "backend/sql_where.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Likes are counted from file_likes at each read instead of being kept in a column. Read takes
// these columns by position, so a change of order here must be made there too.
constexpr const char* kSelect =
    "SELECT id, account_id, name, stored_name, share_type, views, "
    "(SELECT COUNT(*) FROM file_likes WHERE file_id = user_files.id), size, created, custom_data "
    "FROM user_files";

std::vector<UserFileRow> Read(Statement& select) {
    std::vector<UserFileRow> files;
    while (select.Step()) {
        UserFileRow file;
        file.id = select.ColumnInt(0);
        file.accountId = select.ColumnInt(1);
        file.name = select.ColumnText(2);
        file.storedName = select.ColumnText(3);
        file.share = static_cast<ShareType>(select.ColumnInt(4));
        file.views = select.ColumnInt(5);
        file.likes = select.ColumnInt(6);
        file.size = select.ColumnInt(7);
        file.created = select.ColumnInt(8);
        // Text that does not parse as a JSON object becomes an empty object, so one such row does
        // not make a whole list fail.
        file.customData = Velmora::ParseJsonObject(select.ColumnText(9)).value_or(nlohmann::json::object());
        files.push_back(std::move(file));
    }
    return files;
}

SqlWhere Where(std::int64_t accountId, const std::vector<ShareType>& shares) {
    SqlWhere where;
    where.And("account_id = ?", {accountId});
    std::string in = "share_type IN (";
    std::vector<SqlWhere::Value> values;
    // Adds one placeholder per sharing value: Everybody and Friends give "share_type IN (?, ?)"
    // with the values 0 and 2.
    for (ShareType share : shares) {
        in += values.empty() ? "?" : ", ?";
        values.emplace_back(static_cast<std::int64_t>(share));
    }
    // With no sharing values the condition is "0", which is false for every row, so the query
    // matches nothing.
    std::string fragment = values.empty() ? "0" : in + ")";
    where.And(fragment, std::move(values));
    return where;
}

}  // namespace

UserFileStore::UserFileStore(GameDatabase& db) : db_(db) {}

std::optional<UserFileRow> UserFileStore::Find(std::int64_t id) {
    return db_.With([&](Database& db) -> std::optional<UserFileRow> {
        Statement select = db.Prepare(std::string(kSelect) + " WHERE id = ?");
        select.Bind(1, id);
        auto files = Read(select);
        if (files.empty()) return std::nullopt;
        return std::move(files.front());
    });
}

std::vector<UserFileRow> UserFileStore::List(std::int64_t accountId, const std::vector<ShareType>& shares,
                                             std::int64_t limit, std::int64_t offset) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(accountId, shares);
        Statement select = db.Prepare(std::string(kSelect) + where.Sql() + " ORDER BY id DESC LIMIT ? OFFSET ?");
        // Bind returns the next free parameter number. With two sharing values the account is 1,
        // the values are 2 and 3, the limit is 4 and the offset 5.
        int next = where.Bind(select);
        select.Bind(next, limit).Bind(next + 1, offset);
        return Read(select);
    });
}

std::int64_t UserFileStore::Count(std::int64_t accountId, const std::vector<ShareType>& shares) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(accountId, shares);
        Statement select = db.Prepare("SELECT COUNT(*) FROM user_files" + where.Sql());
        where.Bind(select);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

std::int64_t UserFileStore::Save(const UserFileRow& file) {
    return db_.With([&](Database& db) {
        // The replace handler swaps invalid UTF-8 for a substitute character; the default handler
        // would throw.
        std::string data = file.customData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        auto share = static_cast<std::int64_t>(file.share);
        if (file.id == 0) {
            Statement insert = db.Prepare(
                "INSERT INTO user_files (account_id, name, stored_name, share_type, size, created, custom_data) "
                "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id");
            insert.Bind(1, file.accountId).Bind(2, file.name).Bind(3, file.storedName).Bind(4, share);
            insert.Bind(5, file.size).Bind(6, file.created).Bind(7, data);
            insert.Step();
            return insert.ColumnInt(0);
        }
        // Owner, creation time and views are left out, so saving an older copy of a row does not
        // undo views counted since.
        Statement update = db.Prepare(
            "UPDATE user_files SET name = ?, stored_name = ?, share_type = ?, size = ?, custom_data = ? "
            "WHERE id = ?");
        update.Bind(1, file.name).Bind(2, file.storedName).Bind(3, share).Bind(4, file.size).Bind(5, data);
        update.Bind(6, file.id);
        update.Step();
        return file.id;
    });
}

void UserFileStore::Delete(std::int64_t id) {
    // One transaction covers both deletes, so likes cannot outlast their file when the second one
    // fails.
    db_.InTransaction([&](Database& db) {
        RunBound(db, "DELETE FROM file_likes WHERE file_id = ?", {id});
        RunBound(db, "DELETE FROM user_files WHERE id = ?", {id});
    });
}

void UserFileStore::AddView(std::int64_t id) {
    db_.With([&](Database& db) { RunBound(db, "UPDATE user_files SET views = views + 1 WHERE id = ?", {id}); });
}

void UserFileStore::Like(std::int64_t id, std::int64_t accountId) {
    db_.With([&](Database& db) {
        RunBound(db, "INSERT OR IGNORE INTO file_likes (file_id, account_id) VALUES (?, ?)", {id, accountId});
    });
}

std::vector<std::string> UserFileStore::DeleteAccount(std::int64_t accountId) {
    return db_.InTransaction([&](Database& db) {
        Statement select = db.Prepare("SELECT stored_name FROM user_files WHERE account_id = ?");
        select.Bind(1, accountId);
        std::vector<std::string> names;
        while (select.Step()) names.push_back(select.ColumnText(0));
        // This must run before the files are deleted, because the subquery finds them through
        // user_files. It removes the likes the account gave as well as those on its own files; ?1
        // lets one bound value serve both places.
        RunBound(db, "DELETE FROM file_likes WHERE account_id = ?1 OR file_id IN (SELECT id FROM user_files WHERE account_id = ?1)", {accountId});
        RunBound(db, "DELETE FROM user_files WHERE account_id = ?", {accountId});
        return names;
    });
}

}  // namespace backend
