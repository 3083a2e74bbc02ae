// The match's statistics and what is computed from them: one row per fighter (player or bot),
// its score, the final ranking with its draw flag, the remaining time, and the channel-data keys
// the totals are kept under. Pure functions; main thread or any.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VlmTorvan {

// One fighter's totals. Rows keep the order in which fighters became known (the join order).
struct PlayersStatitics {
    int kills = 0;
    int deaths = 0;
    int otherScore = 0;  // bonus points (multi-kills)
    int character = 0;
    std::string PlayerName;
    bool isBot = false;

    int Score() const { return otherScore + kills - deaths; }
};

struct Ranking {
    std::vector<std::string> names;  // best first
    bool isDraw = false;
};

// Ranks the first `count` rows (never more than there are): score, then more kills, then fewer
// deaths, then join order, so equal fighters always come out the same way. A draw is two or
// more rows whose scores are all equal.
Ranking RankPlayers(std::span<const PlayersStatitics> rows, size_t count);

// The rows in ranked order (as RankPlayers orders them), for boards.
std::vector<PlayersStatitics> SortedByScore(std::span<const PlayersStatitics> rows, size_t count);

// Seconds left of a match of `duration` seconds that has run `elapsed` seconds: never below 0,
// never above the duration, and it does not start over after the end.
double RemainingTime(double duration, double elapsed);

// "stats_" + name + "_" + field ("kills", "deaths", "otherScore"). Channel-data keys are paths,
// so '/' in a name (and '%', the escape itself) is written as %2F (%25): every name keeps one
// flat key of its own.
std::string StatsKey(std::string_view name, std::string_view field);

}  // namespace VlmTorvan
