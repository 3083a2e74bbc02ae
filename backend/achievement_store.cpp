/*
 * Keeps achievement definitions and per-account progress in two SQL tables, reached through the
 * shared GameDatabase, which has to outlive the store. A definition exists once for everyone,
 * while a progress row appears only once an account first reports progress. Reads therefore fill
 * the gaps with zeros, and writes insert or update as needed.
 */
#include "backend/bound_sql.h"
#include "backend/achievement_store.h"

namespace backend {

AchievementStore::AchievementStore(GameDatabase& db) : db_(db) {}

std::int64_t AchievementStore::Add(const std::string& title, const std::string& description) {
    return db_.With([&](Database& db) {
        Statement insert = db.Prepare("INSERT INTO achievements (title, description) VALUES (?, ?) RETURNING id");
        insert.Bind(1, title).Bind(2, description);
        insert.Step();
        return insert.ColumnInt(0);
    });
}

std::vector<AchievementRow> AchievementStore::ForAccount(std::int64_t accountId) {
    return db_.With([&](Database& db) {
        // The account test sits in the ON clause so that a definition without a progress row still
        // comes back, with NULLs that COALESCE turns into 0. In a WHERE clause it would drop those
        // definitions.
        Statement select = db.Prepare(
            "SELECT a.id, a.title, a.description, COALESCE(p.progress, 0), COALESCE(p.finished, 0) "
            "FROM achievements a LEFT JOIN achievement_progress p "
            "ON p.achievement_id = a.id AND p.account_id = ? ORDER BY a.id");
        select.Bind(1, accountId);
        std::vector<AchievementRow> rows;
        while (select.Step()) {
            rows.push_back({select.ColumnInt(0), select.ColumnText(1), select.ColumnText(2),
                            static_cast<int>(select.ColumnInt(3)), static_cast<int>(select.ColumnInt(4))});
        }
        return rows;
    });
}

bool AchievementStore::SetProgress(std::int64_t accountId, std::int64_t achievementId, int progress) {
    return db_.InTransaction([&](Database& db) {
        Statement exists = db.Prepare("SELECT 1 FROM achievements WHERE id = ?");
        exists.Bind(1, achievementId);
        if (!exists.Step()) return false;
        // The right-hand sides of the update see the old row, and excluded holds the new values.
        // Going 40, 100, 100, 30, 100 leaves finished at 2, since only a step from below 100
        // counts. A first report of 100 inserts finished as 1.
        Statement upsert = db.Prepare(
            "INSERT INTO achievement_progress (account_id, achievement_id, progress, finished) "
            "VALUES (?1, ?2, ?3, CASE WHEN ?3 >= 100 THEN 1 ELSE 0 END) "
            "ON CONFLICT (account_id, achievement_id) DO UPDATE SET finished = achievement_progress.finished + "
            "CASE WHEN excluded.progress >= 100 AND achievement_progress.progress < 100 THEN 1 ELSE 0 END, "
            "progress = excluded.progress");
        upsert.Bind(1, accountId).Bind(2, achievementId).Bind(3, std::int64_t{progress});
        upsert.Step();
        return true;
    });
}

void AchievementStore::Reset(std::int64_t accountId) {
    db_.With([&](Database& db) {
        // Removing the rows also clears the completion counts; the definitions stay.
        RunBound(db, "DELETE FROM achievement_progress WHERE account_id = ?", {accountId});
    });
}

}  // namespace backend
