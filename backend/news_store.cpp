/*
 * Stores and reads posts in the `news` table. Each query runs as a callback inside db_.With, which
 * passes its result back to the caller.
 */
#include "backend/news_store.h"

namespace backend {

NewsStore::NewsStore(GameDatabase& db) : db_(db) {}

// The table assigns the id, so item.id is ignored.
std::int64_t NewsStore::Add(const NewsItem& item) {
    return db_.With([&](Database& db) {
        Statement insert = db.Prepare(
            "INSERT INTO news (published, subject, message, url) VALUES (?, ?, ?, ?) RETURNING id");
        insert.Bind(1, item.published).Bind(2, item.subject).Bind(3, item.message).Bind(4, item.url);
        // RETURNING yields a row, which must be stepped to before its id can be read.
        insert.Step();
        return insert.ColumnInt(0);
    });
}

std::vector<NewsItem> NewsStore::Page(std::int64_t limit, std::int64_t offset) {
    return db_.With([&](Database& db) {
        std::vector<NewsItem> items;
        // The id settles equal times, so the order is fixed and consecutive offsets neither repeat
        // nor skip such posts while the table is unchanged.
        Statement select = db.Prepare(
            "SELECT id, published, subject, message, url FROM news "
            "ORDER BY published DESC, id DESC LIMIT ? OFFSET ?");
        select.Bind(1, limit).Bind(2, offset);
        while (select.Step()) {
            // Values are matched to NewsItem by position, so the SELECT list must keep the order
            // of its fields.
            items.push_back({select.ColumnInt(0), select.ColumnInt(1), select.ColumnText(2),
                             select.ColumnText(3), select.ColumnText(4)});
        }
        return items;
    });
}

std::int64_t NewsStore::Count() {
    return db_.With([](Database& db) {
        Statement select = db.Prepare("SELECT COUNT(*) FROM news");
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

}  // namespace backend
