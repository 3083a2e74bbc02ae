/*
 * Keeps each mail in one table and its deliveries in another, so that every recipient has its own
 * read mark and deletion flag. A player's delete sets flags and leaves the rows for the other
 * side; removing an account is what takes rows away. List and Count share one WHERE builder and
 * the same join to the viewer's delivery, which keeps totals and pages in step. Values are bound
 * in the order of their placeholders: the viewer of the join first, then the conditions, then the
 * page.
 */
#include "backend/bound_sql.h"
#include "backend/mail_store.h"

#include "backend/sql_where.h"

namespace backend {
namespace {

// A sent mail's read mark and recipient are shown when it has exactly one recipient.
constexpr const char* kSelect =
    "SELECT m.id, m.sender_id, m.group_id, m.subject, m.message, m.is_public, m.sent_at, "
    "COALESCE(d.read_at, (SELECT CASE WHEN COUNT(*) = 1 THEN MAX(read_at) ELSE 0 END "
    "  FROM mail_deliveries WHERE mail_id = m.id)), "
    "COALESCE(d.recipient_id, (SELECT CASE WHEN COUNT(*) = 1 THEN MAX(recipient_id) ELSE 0 END "
    "  FROM mail_deliveries WHERE mail_id = m.id)) "
    "FROM mails m LEFT JOIN mail_deliveries d "
    "ON d.mail_id = m.id AND d.recipient_id = ? AND d.deleted = 0";
// Has the same join as kSelect, because the conditions from Where refer to both m and d. The join
// matches one viewer's delivery, so a mail sent to ten players still counts once.
constexpr const char* kCount =
    "SELECT COUNT(*) FROM mails m LEFT JOIN mail_deliveries d "
    "ON d.mail_id = m.id AND d.recipient_id = ? AND d.deleted = 0";

SqlWhere Where(const MailFilter& filter) {
    SqlWhere where;
    // The join takes in the viewer's undeleted delivery and nothing else, so a d that is not NULL
    // means the mail is in the viewer's received box.
    const char* received = "d.mail_id IS NOT NULL";
    const char* sent = "(m.sender_id = ? AND m.sender_deleted = 0)";
    switch (filter.box) {
        case MailBox::Received: where.And(received); break;
        case MailBox::Unread: where.And("d.mail_id IS NOT NULL AND d.read_at = 0"); break;
        // A condition and its values are added together, which keeps the values in the order of
        // the question marks.
        case MailBox::Sent: where.And(sent, {filter.viewer}); break;
        case MailBox::Both:
            where.And("(d.mail_id IS NOT NULL OR (m.sender_id = ? AND m.sender_deleted = 0))",
                      {filter.viewer});
            break;
    }
    if (filter.publicOnly) where.And("m.is_public = 1");
    if (filter.senderId != 0) where.And("m.sender_id = ?", {filter.senderId});
    if (filter.groupId != 0) where.And("m.group_id = ?", {filter.groupId});
    // Tests for a delivery without joining it, so rows are not multiplied. The deletion flag is
    // not looked at: a sent mail is still found after its recipient has deleted it.
    if (filter.recipientId != 0) {
        where.And("EXISTS (SELECT 1 FROM mail_deliveries WHERE mail_id = m.id AND recipient_id = ?)",
                  {filter.recipientId});
    }
    return where;
}

// The column order is shared by kSelect and the query in ConversationRows; a change to one needs
// the same change in the other and here.
MailRow ReadRow(Statement& select) {
    MailRow row;
    row.id = select.ColumnInt(0);
    row.senderId = select.ColumnInt(1);
    row.groupId = select.ColumnInt(2);
    row.subject = select.ColumnText(3);
    row.message = select.ColumnText(4);
    row.isPublic = select.ColumnInt(5) != 0;
    row.sentAt = select.ColumnInt(6);
    row.readAt = select.ColumnInt(7);
    row.recipientId = select.ColumnInt(8);
    return row;
}

// "(m.sender_id IN (?, ?) OR m.group_id IN (?))" for the lists that are not empty.
void AddSenderOrGroup(SqlWhere& where, const std::vector<std::int64_t>& senders,
                      const std::vector<std::int64_t>& groups) {
    // Two empty lists add no condition, which callers see as no restriction.
    if (senders.empty() && groups.empty()) return;
    std::string sql;
    std::vector<SqlWhere::Value> values;
    auto in = [&](const char* column, const std::vector<std::int64_t>& ids) {
        if (ids.empty()) return;
        if (!sql.empty()) sql += " OR ";
        sql += std::string(column) + " IN (";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
            // Gathered in placeholder order: senders 4 and 9 with group 2 give the values 4, 9, 2.
            values.emplace_back(ids[i]);
        }
        sql += ")";
    };
    in("m.sender_id", senders);
    in("m.group_id", groups);
    where.And("(" + sql + ")", std::move(values));
}

}  // namespace

MailStore::MailStore(GameDatabase& db) : db_(db) {}

std::int64_t MailStore::Send(const MailRow& mail, const std::vector<std::int64_t>& recipients) {
    // One transaction, so the mail and its deliveries are stored together or not at all.
    return db_.InTransaction([&](Database& db) {
        Statement insert = db.Prepare(
            "INSERT INTO mails (sender_id, group_id, subject, message, is_public, sent_at) "
            "VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
        insert.Bind(1, mail.senderId).Bind(2, mail.groupId).Bind(3, mail.subject).Bind(4, mail.message);
        insert.Bind(5, std::int64_t{mail.isPublic}).Bind(6, mail.sentAt);
        // The step runs the insert and stands on the row of RETURNING, from which the new id is
        // read.
        insert.Step();
        std::int64_t id = insert.ColumnInt(0);
        // OR IGNORE skips a delivery that would break a uniqueness rule instead of failing the
        // whole send.
        Statement deliver = db.Prepare(
            "INSERT OR IGNORE INTO mail_deliveries (mail_id, recipient_id) VALUES (?, ?)");
        for (std::int64_t recipient : recipients) {
            deliver.Bind(1, id).Bind(2, recipient);
            deliver.Step();
            // The statement is prepared once and must be reset before it can be bound and run for
            // the next recipient.
            deliver.Reset();
        }
        return id;
    });
}

std::vector<MailRow> MailStore::List(const MailFilter& filter, std::int64_t limit, std::int64_t offset) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(filter);
        // The id breaks ties between mails of the same second; without it their order could differ
        // between two pages.
        Statement select = db.Prepare(std::string(kSelect) + where.Sql() +
                                      " ORDER BY m.sent_at DESC, m.id DESC LIMIT ? OFFSET ?");
        select.Bind(1, filter.viewer);
        // Bind returns the next free position. For viewer 7's sent mail in group 3, position 1
        // holds 7, the conditions take 2 and 3, and limit and offset go to 4 and 5.
        int next = where.Bind(select, 2);
        select.Bind(next, limit).Bind(next + 1, offset);
        std::vector<MailRow> rows;
        while (select.Step()) rows.push_back(ReadRow(select));
        return rows;
    });
}

std::int64_t MailStore::Count(const MailFilter& filter) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(filter);
        Statement select = db.Prepare(std::string(kCount) + where.Sql());
        select.Bind(1, filter.viewer);
        where.Bind(select, 2);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

std::vector<MailRow> MailStore::ConversationRows(std::int64_t viewer, std::int64_t limit) {
    return db_.With([&](Database& db) {
        // Gives one row for each delivery, so a mail sent to three players comes three times, each
        // with another otherId. Sent rows report a read mark of 0 and stay after the recipient
        // deletes its delivery. A mail to oneself counts as received alone, so it does not return
        // as sent once that delivery is deleted.
        Statement select = db.Prepare(
            "SELECT m.id, m.sender_id, m.group_id, m.subject, m.message, m.is_public, m.sent_at, "
            "  CASE WHEN d.recipient_id = ?1 THEN d.read_at ELSE 0 END, d.recipient_id, "
            "  CASE WHEN d.recipient_id = ?1 THEN m.sender_id ELSE d.recipient_id END "
            "FROM mails m JOIN mail_deliveries d ON d.mail_id = m.id "
            "WHERE (d.recipient_id = ?1 AND d.deleted = 0) "
            "   OR (m.sender_id = ?1 AND m.sender_deleted = 0 AND d.recipient_id <> ?1) "
            "ORDER BY m.sent_at DESC, m.id DESC LIMIT ?2");
        select.Bind(1, viewer).Bind(2, limit);
        std::vector<MailRow> rows;
        while (select.Step()) {
            rows.push_back(ReadRow(select));
            rows.back().otherId = select.ColumnInt(9);
        }
        return rows;
    });
}

std::vector<MailCountRow> MailStore::Counts(std::int64_t viewer, const std::vector<std::int64_t>& senders,
                                            const std::vector<std::int64_t>& groups) {
    return db_.With([&](Database& db) {
        SqlWhere where;
        where.And("d.recipient_id = ? AND d.deleted = 0", {viewer});
        AddSenderOrGroup(where, senders, groups);
        // A row stands for a pair of sender and group: asking for sender 4 can return (4, 0) for
        // direct mail and (4, 2) for its mail to group 2. Pairs without mail have no row.
        Statement select = db.Prepare(
            "SELECT m.sender_id, m.group_id, SUM(CASE WHEN d.read_at <> 0 THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN d.read_at = 0 THEN 1 ELSE 0 END) "
            "FROM mails m JOIN mail_deliveries d ON d.mail_id = m.id" +
            where.Sql() + " GROUP BY m.sender_id, m.group_id ORDER BY m.sender_id, m.group_id");
        where.Bind(select);
        std::vector<MailCountRow> rows;
        while (select.Step()) {
            rows.push_back({select.ColumnInt(0), select.ColumnInt(1), select.ColumnInt(2), select.ColumnInt(3)});
        }
        return rows;
    });
}

bool MailStore::Mark(std::int64_t viewer, std::int64_t mailId, std::int64_t readAt) {
    return db_.With([&](Database& db) {
        // The first read time is kept: marked at 500 and again at 900, the mail stays at 500,
        // while 0 clears it.
        Statement update = db.Prepare(
            "UPDATE mail_deliveries SET read_at = CASE WHEN ?1 = 0 THEN 0 "
            "  WHEN read_at = 0 THEN ?1 ELSE read_at END "
            "WHERE mail_id = ?2 AND recipient_id = ?3 AND deleted = 0");
        update.Bind(1, readAt).Bind(2, mailId).Bind(3, viewer);
        update.Step();
        // Rows matched count as changed even if the value stays the same, so marking a read mail
        // again still succeeds.
        return db.Changes() > 0;
    });
}

void MailStore::MarkFrom(std::int64_t viewer, const std::vector<std::int64_t>& senders,
                         const std::vector<std::int64_t>& groups, std::int64_t readAt) {
    db_.With([&](Database& db) {
        SqlWhere mails;
        AddSenderOrGroup(mails, senders, groups);
        std::string sql =
            "UPDATE mail_deliveries SET read_at = ? WHERE recipient_id = ? AND read_at = 0 AND deleted = 0";
        // The conditions name columns of mails, which the update does not reach, so they go into a
        // subquery. Without conditions it is left out and every unread delivery of the viewer is
        // marked.
        if (!mails.Sql().empty()) sql += " AND mail_id IN (SELECT m.id FROM mails m" + mails.Sql() + ")";
        Statement update = db.Prepare(sql);
        update.Bind(1, readAt).Bind(2, viewer);
        mails.Bind(update, 3);
        update.Step();
    });
}

bool MailStore::Delete(std::int64_t viewer, std::int64_t mailId) {
    return db_.InTransaction([&](Database& db) {
        Statement delivery = db.Prepare(
            "UPDATE mail_deliveries SET deleted = 1 WHERE mail_id = ? AND recipient_id = ? AND deleted = 0");
        delivery.Bind(1, mailId).Bind(2, viewer);
        delivery.Step();
        // Must be read before the second update runs, which replaces the count.
        std::int64_t changed = db.Changes();
        Statement sent = db.Prepare(
            "UPDATE mails SET sender_deleted = 1 WHERE id = ? AND sender_id = ? AND sender_deleted = 0");
        sent.Bind(1, mailId).Bind(2, viewer);
        sent.Step();
        // A player that sent a mail to itself holds both sides; either one is enough for success.
        return changed + db.Changes() > 0;
    });
}

void MailStore::DeleteAccount(std::int64_t accountId) {
    db_.InTransaction([&](Database& db) {
        // The order matters: the first statement finds the deliveries of the account's sent mails
        // through mails, which the second empties of them. Mail the account received loses its
        // delivery but stays for its sender.
        for (const char* sql :
             {"DELETE FROM mail_deliveries WHERE recipient_id = ?1 OR mail_id IN "
              "(SELECT id FROM mails WHERE sender_id = ?1)",
              "DELETE FROM mails WHERE sender_id = ?1"}) {
            RunBound(db, sql, {accountId});
        }
    });
}

}  // namespace backend
