/*
 * Turns rows of fighter totals into rankings, sorted boards, a clock value and channel-data key
 * names. RankPlayers and SortedByScore both go through RankedOrder, which sorts row indices
 * instead of the rows, so the final ranking and a board cannot disagree on the order. Nothing here
 * keeps state or changes its input.
 */
#include "game/match_stats.h"

#include <algorithm>
#include <numeric>

namespace VlmTorvan {

namespace {

std::vector<size_t> RankedOrder(std::span<const PlayersStatitics> rows, size_t count) {
    std::vector<size_t> order(std::min(count, rows.size()));
    std::iota(order.begin(), order.end(), size_t{0});
    // The indices start in ascending order, so the stable sort leaves full ties in join order;
    // std::sort would not promise that.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const PlayersStatitics& x = rows[a];
        const PlayersStatitics& y = rows[b];
        if (x.Score() != y.Score()) return x.Score() > y.Score();
        if (x.kills != y.kills) return x.kills > y.kills;
        return x.deaths < y.deaths;
    });
    return order;
}

}  // namespace

Ranking RankPlayers(std::span<const PlayersStatitics> rows, size_t count) {
    Ranking ranking;
    const std::vector<size_t> order = RankedOrder(rows, count);
    for (size_t i : order) ranking.names.push_back(rows[i].PlayerName);
    // The size test is needed because all_of is also true for an empty list and for a lone row.
    ranking.isDraw = order.size() >= 2 && std::all_of(order.begin(), order.end(), [&](size_t i) {
                         return rows[i].Score() == rows[order.front()].Score();
                     });
    return ranking;
}

std::vector<PlayersStatitics> SortedByScore(std::span<const PlayersStatitics> rows, size_t count) {
    std::vector<PlayersStatitics> sorted;
    for (size_t i : RankedOrder(rows, count)) sorted.push_back(rows[i]);
    return sorted;
}

double RemainingTime(double duration, double elapsed) {
    // Written as a negation so that a NaN duration also gives 0 and does not become a bound of the
    // clamp below.
    if (!(duration > 0)) return 0;
    if (!(elapsed > 0)) return duration;  // also NaN: not started
    return std::clamp(duration - elapsed, 0.0, duration);
}

std::string StatsKey(std::string_view name, std::string_view field) {
    std::string key = "stats_";
    for (char c : name) {
        if (c == '/') {
            key += "%2F";
        } else if (c == '%') {
            // Escaping the escape sign keeps the name a/b (written a%2Fb) apart from a name that
            // is literally a%2Fb (written a%252Fb).
            key += "%25";
        } else {
            key += c;
        }
    }
    key += '_';
    key += field;
    return key;
}

}  // namespace VlmTorvan
