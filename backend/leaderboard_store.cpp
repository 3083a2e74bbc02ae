/*
 * Keeps scores and answers pages, counts and ranks from them. Adding scores and deleting an
 * account change the score rows, the per-player table, the board totals and the score counts
 * together in one transaction, since the reads rely on these agreeing. A read picks its source by
 * filter: kept totals or per-player rows where the filter allows it, otherwise the score rows
 * themselves. The condition's values are bound first, and parameters added after it start at the
 * index its binding returns.
 */
#include "backend/leaderboard_store.h"

#include "backend/custom_data_filter.h"
#include "backend/score_histogram.h"
#include "backend/sql_where.h"
#include "platform/protocol/json_text.h"
#include "platform/protocol/velmora_time.h"

namespace backend {
namespace {

// Builds the condition shared by the queries here. The board part is present whatever the filter,
// which is why callers can append " AND score > ?" without checking.
SqlWhere Where(const ScoreFilter& filter) {
    SqlWhere where;
    where.And("leaderboard_id = ?", {filter.board});
    if (filter.since > 0) where.And("created >= ?", {filter.since});
    // An empty list means everybody, so no condition is added. Three accounts give "account_id IN
    // (?, ?, ?)", with one bound value for each mark.
    if (!filter.accounts.empty()) {
        std::string list;
        std::vector<SqlWhere::Value> values;
        for (std::int64_t account : filter.accounts) {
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

// Reads id, code, title and description by position, so the selects must keep that order.
BoardInfo ReadBoard(Statement& select) {
    return {select.ColumnInt(0), select.ColumnText(1), select.ColumnText(2), select.ColumnText(3)};
}

}  // namespace

// Total gives 0, which the filter takes as no time limit.
std::int64_t IntervalStart(Interval interval, std::int64_t now) {
    if (interval == Interval::Total) return 0;
    constexpr std::int64_t kDay = 86400;
    // The double remainder stays between 0 and 86399 even for times before 1970. For now = 100000
    // the remainder is 13600, so the day starts at 86400.
    std::int64_t today = now - ((now % kDay) + kDay) % kDay;
    if (interval == Interval::Today) return today;
    if (interval == Interval::Week) {
        // 1970-01-01 was a Thursday: days since then, shifted so Monday is 0.
        std::int64_t days = today / kDay;
        // Day 0, a Thursday, gives 3, and day 4, the first Monday, gives (4 + 3) % 7 = 0. The
        // outer step keeps the result from 0 to 6 for negative days.
        std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
        return today - weekday * kDay;
    }
    // Months differ in length, so the start comes from calendar parts set to the first day at
    // midnight, not from a division.
    Velmora::DateTimeParts parts =
        Velmora::PartsFromTicks(Velmora::kUnixEpochTicks + now * Velmora::kTicksPerSecond);
    parts.day = 1;
    parts.hour = parts.minute = parts.second = 0;
    return (Velmora::TicksFromParts(parts) - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
}

LeaderboardStore::LeaderboardStore(GameDatabase& db) : db_(db) {}

// Digits are tried as an id first and then as a code, so a board whose code is a number is still
// found unless another board has that id.
std::optional<BoardInfo> LeaderboardStore::Resolve(std::string_view idOrCode, bool create) {
    auto find = [&](Database& db) -> std::optional<BoardInfo> {
        if (auto id = Velmora::ParseInt64(idOrCode)) {
            Statement select = db.Prepare("SELECT id, code, title, description FROM leaderboards WHERE id = ?");
            select.Bind(1, *id);
            if (select.Step()) return ReadBoard(select);
        }
        Statement select = db.Prepare("SELECT id, code, title, description FROM leaderboards WHERE code = ?");
        select.Bind(1, idOrCode);
        if (select.Step()) return ReadBoard(select);
        return std::nullopt;
    };
    // The look-up runs without creating first, so a known board needs no write access.
    if (auto found = db_.Read(find)) return found;
    if (!create || !IsPlainName(idOrCode)) return std::nullopt;
    return db_.With([&](Database& db) -> std::optional<BoardInfo> {
        if (auto found = find(db)) return found;  // made by another request meanwhile
        Statement insert = db.Prepare("INSERT INTO leaderboards (code, title) VALUES (?, ?) RETURNING id");
        // A new board uses its code as its title.
        insert.Bind(1, idOrCode).Bind(2, idOrCode);
        if (!insert.Step()) return std::nullopt;
        return BoardInfo{insert.ColumnInt(0), std::string(idOrCode), std::string(idOrCode), ""};
    });
}

std::vector<BoardInfo> LeaderboardStore::Boards() {
    return db_.Read([](Database& db) {
        std::vector<BoardInfo> boards;
        Statement select = db.Prepare("SELECT id, code, title, description FROM leaderboards ORDER BY id");
        while (select.Step()) boards.push_back(ReadBoard(select));
        return boards;
    });
}

void LeaderboardStore::AddScore(std::int64_t board, std::int64_t account, double score, std::int64_t now) {
    // A single score takes the same path as a bulk load, so the totals and per-player rows follow
    // it too. The rank of 0 is not stored.
    AddScores(board, {{0, account, score}}, now);
}

// Each row gets the same time, and any rank in the input is ignored. If a new player brings 50 and
// then 30, the first row creates the player with best 50 and total 50, and the second leaves best
// at 50 and raises the total to 80. The board then gains two rows and one player.
void LeaderboardStore::AddScores(std::int64_t board, const std::vector<ScoreRow>& rows, std::int64_t now) {
    db_.InTransaction([&](Database& db) {
        Statement insert = db.Prepare(
            "INSERT INTO scores (leaderboard_id, account_id, score, created) VALUES (?, ?, ?, ?)");
        // OR IGNORE leaves an existing player's row alone, and the change count read after it
        // tells whether the player is new to the board.
        Statement newPlayer = db.Prepare(
            "INSERT OR IGNORE INTO board_players (leaderboard_id, account_id, best, total, first) "
            "VALUES (?, ?, ?, ?, ?)");
        Statement knownPlayer = db.Prepare(
            "UPDATE board_players SET best = MAX(best, ?), total = total + ?, first = MIN(first, ?) "
            "WHERE leaderboard_id = ? AND account_id = ?");
        std::int64_t players = 0;
        for (const ScoreRow& row : rows) {
            insert.Bind(1, board).Bind(2, row.account).BindDouble(3, row.score).Bind(4, now);
            insert.Step();
            // SQLite refuses new bindings on a statement that was stepped and not reset, so each
            // reused statement is reset before the next row.
            insert.Reset();
            // Matches the -1 in DeleteAccount; ScoresAbove depends on both.
            CountScore(db, board, row.score, 1);
            newPlayer.Bind(1, board).Bind(2, row.account).BindDouble(3, row.score).BindDouble(4, row.score).Bind(5, now);
            newPlayer.Step();
            newPlayer.Reset();
            // Must follow the insert directly, as another change would overwrite the count.
            if (db.Changes() == 1) {
                ++players;
            } else {
                // MIN keeps the earliest time even when older scores are loaded later; that time
                // breaks ties between players.
                knownPlayer.BindDouble(1, row.score).BindDouble(2, row.score).Bind(3, now).Bind(4, board).Bind(5, row.account);
                knownPlayer.Step();
                knownPlayer.Reset();
            }
        }
        // Written once after the loop. On a board that already has totals, "excluded" holds the
        // values offered here, so they are added to the kept ones.
        db.Prepare(
              "INSERT INTO board_totals (leaderboard_id, rows, players) VALUES (?, ?, ?) "
              "ON CONFLICT (leaderboard_id) DO UPDATE SET rows = board_totals.rows + excluded.rows, "
              "players = board_totals.players + excluded.players")
            .Bind(1, board)
            .Bind(2, static_cast<std::int64_t>(rows.size()))
            .Bind(3, players)
            .Step();
    });
}

// The order matters: the totals and the score counts are worked out from rows that the last two
// statements delete.
void LeaderboardStore::DeleteAccount(std::int64_t account) {
    db_.InTransaction([&](Database& db) {
        // Each board the player is on loses the player's rows and one player. With 200 rows and 40
        // players, a player with 5 scores leaves 195 and 39.
        db.Prepare(
              "UPDATE board_totals SET rows = rows - (SELECT COUNT(*) FROM scores "
              "WHERE scores.leaderboard_id = board_totals.leaderboard_id AND account_id = ?), players = players - 1 "
              "WHERE leaderboard_id IN (SELECT leaderboard_id FROM board_players WHERE account_id = ?)")
            .Bind(1, account)
            .Bind(2, account)
            .Step();
        // Takes each of the player's scores back out of the counts while the rows can still be
        // read.
        Statement scores = db.Prepare("SELECT leaderboard_id, score FROM scores WHERE account_id = ?");
        scores.Bind(1, account);
        while (scores.Step()) CountScore(db, scores.ColumnInt(0), scores.ColumnDouble(1), -1);
        // Ends the read before rows of the same table are deleted.
        scores.Reset();
        db.Prepare("DELETE FROM board_players WHERE account_id = ?").Bind(1, account).Step();
        db.Prepare("DELETE FROM scores WHERE account_id = ?").Bind(1, account).Step();
    });
}

namespace {

// Whether a filter reads the kept per-player table: the whole time of the board (any set of
// players), where every player's best, sum and first time are kept.
bool KeptPerPlayer(const ScoreFilter& filter, Grouping grouping) {
    return grouping != Grouping::Rows && filter.since == 0;
}

// The kept table's filter and score column.
SqlWhere KeptWhere(const ScoreFilter& filter) {
    // The time condition names a column of the score rows, so it is cleared; the board and account
    // conditions fit both tables.
    ScoreFilter whole = filter;
    whole.since = 0;
    return Where(whole);
}
// Must agree with PlayerScore: the total for sums, the best otherwise.
const char* KeptColumn(Grouping grouping) { return grouping == Grouping::SumPerPlayer ? "total" : "best"; }

// Ranks of a page read best first: the first row's comes from a count of what lies above it;
// each later one is its position unless it ties the row before.
void RankPage(std::vector<ScoreRow>& rows, std::int64_t offset, std::int64_t above) {
    // With offset 10, 9 rows above and scores 90, 90, 80, the first row ranks 10 because it ties
    // with the row before the page. The second shares rank 10, and the third takes its position,
    // 10 + 2 + 1 = 13.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].rank = i == 0 ? above + 1
                              : rows[i].score < rows[i - 1].score ? offset + static_cast<std::int64_t>(i) + 1
                                                                  : rows[i - 1].rank;
    }
}

}  // namespace

// Builds two queries from the same source and conditions: one reads the page, the other counts
// what ranks above its first row. RankPage then derives the remaining ranks.
std::vector<ScoreRow> LeaderboardStore::Page(const ScoreFilter& filter, Grouping grouping,
                                             std::int64_t limit, std::int64_t offset) {
    SqlWhere where = Where(filter);
    std::string sql;
    std::string above;  // counts what ranks above a score
    if (grouping == Grouping::Rows) {
        // Time and then id settle equal scores, so the order is fixed and rows do not move between
        // pages.
        sql = "SELECT account_id, score FROM scores" + where.Sql() +
              " ORDER BY score DESC, created, id LIMIT ? OFFSET ?";
        above = "SELECT COUNT(*) FROM scores" + where.Sql() + " AND score > ?";
    } else if (KeptPerPlayer(filter, grouping)) {
        where = KeptWhere(filter);
        std::string column = KeptColumn(grouping);
        sql = "SELECT account_id, " + column + " FROM board_players" + where.Sql() + " ORDER BY " + column +
              " DESC, first, account_id LIMIT ? OFFSET ?";
        above = "SELECT COUNT(*) FROM board_players" + where.Sql() + " AND " + column + " > ?";
    } else {
        std::string best = PlayerScore(grouping);
        sql = "SELECT account_id, " + best + " AS value FROM scores" + where.Sql() +
              " GROUP BY account_id ORDER BY value DESC, MIN(created), account_id LIMIT ? OFFSET ?";
        // The score of a player exists only after grouping, so it is compared in HAVING and not in
        // WHERE.
        above = "SELECT COUNT(*) FROM (SELECT account_id FROM scores" + where.Sql() + " GROUP BY account_id HAVING " +
                best + " > ?)";
    }
    return db_.Read([&](Database& db) {
        std::vector<ScoreRow> rows;
        Statement select = db.Prepare(sql);
        // For a board and two accounts the condition takes parameters 1 to 3, so the limit is 4
        // and the offset 5.
        int next = where.Bind(select);
        select.Bind(next, limit).Bind(next + 1, offset);
        while (select.Step()) rows.push_back({0, select.ColumnInt(0), select.ColumnDouble(1)});
        // Past the end there is no first row to rank.
        if (rows.empty()) return rows;
        // At offset 0 nothing ranks above the first row, so no count is needed.
        std::int64_t count = 0;
        // The kept score counts cover single rows of the whole board, so a time or account filter,
        // or a grouping by player, needs the query.
        if (offset > 0 && grouping == Grouping::Rows && filter.since == 0 && filter.accounts.empty()) {
            count = ScoresAbove(db, filter.board, rows.front().score);
        } else if (offset > 0) {
            Statement higher = db.Prepare(above);
            higher.BindDouble(where.Bind(higher), rows.front().score);
            higher.Step();
            count = higher.ColumnInt(0);
        }
        RankPage(rows, offset, count);
        return rows;
    });
}

// Without a time or account filter the answer is one row of kept totals, and a board that has no
// such row counts as 0.
std::int64_t LeaderboardStore::Count(const ScoreFilter& filter, Grouping grouping) {
    if (filter.since == 0 && filter.accounts.empty()) {
        return db_.Read([&](Database& db) {
            Statement select = db.Prepare("SELECT rows, players FROM board_totals WHERE leaderboard_id = ?");
            select.Bind(1, filter.board);
            if (!select.Step()) return std::int64_t{0};
            return select.ColumnInt(grouping == Grouping::Rows ? 0 : 1);
        });
    }
    SqlWhere where = KeptPerPlayer(filter, grouping) ? KeptWhere(filter) : Where(filter);
    // The kept table has one row per player on a board, so plain rows can be counted there; the
    // score table can hold several, so accounts are counted once each.
    std::string sql = grouping == Grouping::Rows      ? "SELECT COUNT(*) FROM scores" + where.Sql()
                      : KeptPerPlayer(filter, grouping) ? "SELECT COUNT(*) FROM board_players" + where.Sql()
                                                        : "SELECT COUNT(DISTINCT account_id) FROM scores" + where.Sql();
    return db_.Read([&](Database& db) {
        Statement select = db.Prepare(sql);
        where.Bind(select);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

// Finds the player's score first, then counts what is higher under the caller's filter. A score of
// 70 with four higher ones gives rank 5. The account need not be in the filter's own list.
std::optional<ScoreRow> LeaderboardStore::Standing(const ScoreFilter& filter, Grouping grouping,
                                                   std::int64_t account) {
    ScoreFilter own = filter;
    own.accounts = {account};
    bool kept = KeptPerPlayer(filter, grouping);
    SqlWhere mine = kept ? KeptWhere(own) : Where(own);
    SqlWhere where = kept ? KeptWhere(filter) : Where(filter);
    // Ungrouped boards use MAX too, so the player stands by its best row.
    const char* aggregate = grouping == Grouping::SumPerPlayer ? "SUM(score)" : "MAX(score)";
    std::string best;
    std::string above;
    if (kept) {
        std::string column = KeptColumn(grouping);
        best = "SELECT " + column + " FROM board_players" + mine.Sql();
        above = "SELECT COUNT(*) FROM board_players" + where.Sql() + " AND " + column + " > ?";
    } else {
        best = std::string("SELECT ") + aggregate + " FROM scores" + mine.Sql();
        above = grouping == Grouping::Rows
                    ? "SELECT COUNT(*) FROM scores" + where.Sql() + " AND (score > ?)"
                    : std::string("SELECT COUNT(*) FROM (SELECT account_id FROM scores") + where.Sql() +
                          " GROUP BY account_id HAVING " + aggregate + " > ?)";
    }
    return db_.Read([&](Database& db) -> std::optional<ScoreRow> {
        double score = 0;
        {
            Statement select = db.Prepare(best);
            mine.Bind(select);
            // An aggregate over no rows still returns one row holding NULL, while the kept table
            // returns none; both mean the player has no score.
            if (!select.Step() || select.ColumnIsNull(0)) return std::nullopt;
            score = select.ColumnDouble(0);
        }
        if (grouping == Grouping::Rows && filter.since == 0 && filter.accounts.empty()) {
            return ScoreRow{ScoresAbove(db, filter.board, score) + 1, account, score};
        }
        Statement count = db.Prepare(above);
        count.BindDouble(where.Bind(count), score);
        count.Step();
        return ScoreRow{count.ColumnInt(0) + 1, account, score};
    });
}

}  // namespace backend
