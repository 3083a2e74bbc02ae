/*
 * Keeps leaderboards and their scores in SQLite and works out pages, totals and one player's
 * standing. Page, Count and Standing share the conditions built by Where, so they agree on which
 * scores take part. Each score is kept as its own row, and best or summed results are computed in
 * the query. A rank is one plus the number of better results, so equal results share a rank.
 * IntervalStart turns a named period into the time it began, in Unix seconds.
 */
#include "backend/leaderboard_store.h"

#include "backend/custom_data_filter.h"
#include "backend/sql_where.h"
#include "platform/json_text.h"
#include "platform/velmora_time.h"

namespace backend {
namespace {

// The board condition is always present, so callers can append further AND clauses to the SQL. A
// since of 0 sets no time limit, and an empty account list means all players, not none.
SqlWhere Where(const ScoreFilter& filter) {
    SqlWhere where;
    where.And("leaderboard_id = ?", {filter.board});
    if (filter.since > 0) where.And("created >= ?", {filter.since});
    if (!filter.accounts.empty()) {
        std::string list;
        std::vector<SqlWhere::Value> values;
        for (std::int64_t account : filter.accounts) {
            // Accounts 4 and 9 give "?, ?", with the ids themselves bound as values.
            list += list.empty() ? "?" : ", ?";
            values.emplace_back(account);
        }
        where.And("account_id IN (" + list + ")", std::move(values));
    }
    return where;
}

// The per-player score expression of a grouping.
const char* PlayerScore(Grouping grouping) {
    return grouping == Grouping::SumPerPlayer ? "SUM(score)" : "MAX(score)";
}

// Expects the columns id, code, title and description in that order.
BoardInfo ReadBoard(Statement& select) {
    return {select.ColumnInt(0), select.ColumnText(1), select.ColumnText(2), select.ColumnText(3)};
}

}  // namespace

std::int64_t IntervalStart(Interval interval, std::int64_t now) {
    // Where reads 0 as no time limit.
    if (interval == Interval::Total) return 0;
    constexpr std::int64_t kDay = 86400;
    // Adding kDay keeps the remainder from going negative before 1970: for now = -1 it is 86399,
    // which gives -86400, the midnight before.
    std::int64_t today = now - ((now % kDay) + kDay) % kDay;
    if (interval == Interval::Today) return today;
    if (interval == Interval::Week) {
        // 1970-01-01 was a Thursday: days since then, shifted so Monday is 0.
        std::int64_t days = today / kDay;
        // Day 10, a Sunday, gives 13 % 7 = 6, so its week began on day 4.
        std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
        return today - weekday * kDay;
    }
    Velmora::DateTimeParts parts =
        Velmora::PartsFromTicks(Velmora::kUnixEpochTicks + now * Velmora::kTicksPerSecond);
    // The remaining case is the month: the date goes back to its first day at midnight, so 15
    // March 14:30 becomes 1 March 00:00.
    parts.day = 1;
    parts.hour = parts.minute = parts.second = 0;
    return (Velmora::TicksFromParts(parts) - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
}

LeaderboardStore::LeaderboardStore(GameDatabase& db) : db_(db) {
    db_.With([](Database& d) {
        // scores_rank follows the order in which Page sorts single rows, scores_player keeps each
        // player's scores on a board together, and scores_account lets DeleteAccount find rows
        // without knowing the board.
        d.Execute(
            "CREATE TABLE IF NOT EXISTS leaderboards ("
            "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "  code TEXT NOT NULL UNIQUE,"
            "  title TEXT NOT NULL DEFAULT '',"
            "  description TEXT NOT NULL DEFAULT '');"
            "CREATE TABLE IF NOT EXISTS scores ("
            "  id INTEGER PRIMARY KEY,"
            "  leaderboard_id INTEGER NOT NULL,"
            "  account_id INTEGER NOT NULL,"
            "  score REAL NOT NULL,"
            "  created INTEGER NOT NULL);"
            "CREATE INDEX IF NOT EXISTS scores_rank ON scores(leaderboard_id, score DESC, created);"
            "CREATE INDEX IF NOT EXISTS scores_player ON scores(leaderboard_id, account_id, score DESC);"
            "CREATE INDEX IF NOT EXISTS scores_account ON scores(account_id);");
    });
}

std::optional<BoardInfo> LeaderboardStore::Resolve(std::string_view idOrCode, bool create) {
    return db_.With([&](Database& db) -> std::optional<BoardInfo> {
        // A number is tried as an id first and then falls through to the code lookup, so a board
        // with a numeric code is found unless that number is another board's id.
        if (auto id = Velmora::ParseInt64(idOrCode)) {
            Statement select = db.Prepare("SELECT id, code, title, description FROM leaderboards WHERE id = ?");
            select.Bind(1, *id);
            if (select.Step()) return ReadBoard(select);
        }
        Statement select = db.Prepare("SELECT id, code, title, description FROM leaderboards WHERE code = ?");
        select.Bind(1, idOrCode);
        if (select.Step()) return ReadBoard(select);
        // A board is created only on request and only under a plain name; its code doubles as its
        // first title.
        if (!create || !IsPlainName(idOrCode)) return std::nullopt;
        Statement insert = db.Prepare("INSERT INTO leaderboards (code, title) VALUES (?, ?) RETURNING id");
        insert.Bind(1, idOrCode).Bind(2, idOrCode);
        if (!insert.Step()) return std::nullopt;
        // Built from the values just written; the empty description matches the column's default.
        return BoardInfo{insert.ColumnInt(0), std::string(idOrCode), std::string(idOrCode), ""};
    });
}

std::vector<BoardInfo> LeaderboardStore::Boards() {
    return db_.With([](Database& db) {
        std::vector<BoardInfo> boards;
        Statement select = db.Prepare("SELECT id, code, title, description FROM leaderboards ORDER BY id");
        while (select.Step()) boards.push_back(ReadBoard(select));
        return boards;
    });
}

void LeaderboardStore::AddScore(std::int64_t board, std::int64_t account, double score, std::int64_t now) {
    // The leading 0 fills the rank, which AddScores does not store.
    AddScores(board, {{0, account, score}}, now);
}

void LeaderboardStore::AddScores(std::int64_t board, const std::vector<ScoreRow>& rows, std::int64_t now) {
    db_.InTransaction([&](Database& db) {
        Statement insert = db.Prepare(
            "INSERT INTO scores (leaderboard_id, account_id, score, created) VALUES (?, ?, ?, ?)");
        // All rows get the same timestamp, so Page orders equal scores from one batch by row id.
        for (const ScoreRow& row : rows) {
            insert.Bind(1, board).Bind(2, row.account).BindDouble(3, row.score).Bind(4, now);
            insert.Step();
            insert.Reset();
        }
    });
}

void LeaderboardStore::DeleteAccount(std::int64_t account) {
    db_.With([&](Database& db) { db.Prepare("DELETE FROM scores WHERE account_id = ?").Bind(1, account).Step(); });
}

std::vector<ScoreRow> LeaderboardStore::Page(const ScoreFilter& filter, Grouping grouping,
                                             std::int64_t limit, std::int64_t offset) {
    SqlWhere where = Where(filter);
    std::string sql;
    if (grouping == Grouping::Rows) {
        // The rank of each row counts the index range above it: a page costs its rows plus
        // the rows above it, not the whole board.
        sql = "SELECT s.account_id, s.score, (SELECT COUNT(*) FROM scores" + Where(filter).Sql() +
              " AND (score > s.score)) + 1 FROM scores AS s" + where.Sql() +
              " ORDER BY s.score DESC, s.created, s.id LIMIT ? OFFSET ?";
    } else {
        std::string best = PlayerScore(grouping);
        // RANK runs over all players before LIMIT cuts the page, so later pages keep their true
        // ranks: totals 50, 40, 40, 30 rank 1, 2, 2, 4. The earliest score and then the account id
        // only settle the order among equals.
        sql = "WITH players AS (SELECT account_id, " + best + " AS total, MIN(created) AS first FROM scores" +
              where.Sql() +
              " GROUP BY account_id) SELECT account_id, total, RANK() OVER (ORDER BY total DESC) "
              "FROM players ORDER BY total DESC, first, account_id LIMIT ? OFFSET ?";
    }
    return db_.With([&](Database& db) {
        std::vector<ScoreRow> rows;
        Statement select = db.Prepare(sql);
        // The row query contains the conditions twice, in the rank subquery and outside it, so
        // they are bound twice. With only board and since set they take 1-2 and 3-4, then limit is
        // 5 and offset 6.
        int next = where.Bind(select);
        if (grouping == Grouping::Rows) next = where.Bind(select, next);
        select.Bind(next, limit).Bind(next + 1, offset);
        while (select.Step()) rows.push_back({select.ColumnInt(2), select.ColumnInt(0), select.ColumnDouble(1)});
        return rows;
    });
}

// Counts the entries Page would list without a limit: single scores for Rows, otherwise each
// player once.
std::int64_t LeaderboardStore::Count(const ScoreFilter& filter, Grouping grouping) {
    SqlWhere where = Where(filter);
    std::string sql = grouping == Grouping::Rows
                          ? "SELECT COUNT(*) FROM scores" + where.Sql()
                          : "SELECT COUNT(DISTINCT account_id) FROM scores" + where.Sql();
    return db_.With([&](Database& db) {
        Statement select = db.Prepare(sql);
        where.Bind(select);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

std::optional<ScoreRow> LeaderboardStore::Standing(const ScoreFilter& filter, Grouping grouping,
                                                   std::int64_t account) {
    ScoreFilter own = filter;
    // The player's own result ignores the filter's account list, while the rank below still uses
    // it, so a list of friends gives the standing among those friends.
    own.accounts = {account};
    SqlWhere mine = Where(own);
    SqlWhere where = Where(filter);
    const char* aggregate = grouping == Grouping::SumPerPlayer ? "SUM(score)" : "MAX(score)";
    return db_.With([&](Database& db) -> std::optional<ScoreRow> {
        Statement best = db.Prepare(std::string("SELECT ") + aggregate + " FROM scores" + mine.Sql());
        mine.Bind(best);
        // An aggregate without GROUP BY returns a row even when nothing matches, so a player
        // without scores shows up as NULL rather than as no row.
        if (!best.Step() || best.ColumnIsNull(0)) return std::nullopt;
        double score = best.ColumnDouble(0);
        std::string above;
        if (grouping == Grouping::Rows) {
            // The player's best row is ranked among single rows, so a rival with two higher scores
            // pushes it down by two.
            above = "SELECT COUNT(*) FROM scores" + where.Sql() + " AND (score > ?)";
        } else {
            // Here a rival counts once, and only if its own best or sum is higher.
            above = std::string("SELECT COUNT(*) FROM (SELECT account_id FROM scores") + where.Sql() +
                    " GROUP BY account_id HAVING " + aggregate + " > ?)";
        }
        Statement count = db.Prepare(above);
        // The score's placeholder comes after those of the filter, at the index where.Bind
        // returns.
        count.BindDouble(where.Bind(count), score);
        count.Step();
        // Two better results give rank 3, and none gives rank 1.
        return ScoreRow{count.ColumnInt(0) + 1, account, score};
    });
}

}  // namespace backend
