#pragma once
// Leaderboards and their scores in SQLite. Each board's row and player totals, and each
// player's best, sum and first time on the board, are kept with every change, so totals cost
// one look-up and pages of the whole board (per row or per player) read their own index
// entries only. A page's first rank, and a player's rank, count the index range above it;
// the other ranks of a page follow from the order. Filtered reads (a time interval, a set of
// players) read just the rows of that filter.
//
// Rank of a row: 1 + the number of rows (or, per player, of players) with a higher score in
// the same filter; equal scores share a rank. Thread-safe through the shared GameDatabase.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct BoardInfo {
    std::int64_t id = 0;
    std::string code;
    std::string title;
    std::string description;
};

enum class Interval { Total = 0, Month = 1, Week = 2, Today = 3 };

// Which scores a page or a rank looks at.
struct ScoreFilter {
    std::int64_t board = 0;
    std::int64_t since = 0;  // Unix seconds; rows created before are left out
    std::vector<std::int64_t> accounts;  // empty: everybody
};

enum class Grouping { Rows, BestPerPlayer, SumPerPlayer };

struct ScoreRow {
    std::int64_t rank = 0;
    std::int64_t account = 0;
    double score = 0;
};

class LeaderboardStore {
public:
    explicit LeaderboardStore(GameDatabase& db);

    // The board named by its id (digits) or code; a code that names no board yet creates one
    // when `create` is set.
    std::optional<BoardInfo> Resolve(std::string_view idOrCode, bool create);
    std::vector<BoardInfo> Boards();

    void AddScore(std::int64_t board, std::int64_t account, double score, std::int64_t now);
    // Loads many rows in one transaction (for tools and benchmarks).
    void AddScores(std::int64_t board, const std::vector<ScoreRow>& rows, std::int64_t now);
    void DeleteAccount(std::int64_t account);

    // One page, best first, and the number of rows (or players) in the filter.
    std::vector<ScoreRow> Page(const ScoreFilter& filter, Grouping grouping, std::int64_t limit,
                               std::int64_t offset);
    std::int64_t Count(const ScoreFilter& filter, Grouping grouping);
    // The player's best (or summed) score in the filter with its rank; nullopt without one.
    std::optional<ScoreRow> Standing(const ScoreFilter& filter, Grouping grouping, std::int64_t account);

private:
    GameDatabase& db_;
};

// The Unix time at which `interval` starts, for a board read at `now` (UTC calendar: today,
// the week from Monday, the month).
std::int64_t IntervalStart(Interval interval, std::int64_t now);

}  // namespace backend
