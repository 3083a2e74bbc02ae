#include "game/match_view.h"

#include <algorithm>

#include "game/game_manager.h"

namespace VlmTorvan {

int MatchView::remainingGameTime() const {
    const double left = matchDuration - timeElapsed;
    return left > 0 ? static_cast<int>(left) : 0;
}

std::vector<StatLine> SortPlayersByScore(const std::vector<StatLine>& stats) {
    std::vector<StatLine> sorted;
    for (const StatLine& line : stats) {
        if (!line.PlayerName.empty()) sorted.push_back(line);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StatLine& a, const StatLine& b) { return a.score() > b.score(); });
    return sorted;
}

MatchView ReadMatch(const GameManager& manager) {
    MatchView view;
    view.countdownStarted = manager.matchStarted;
    view.matchStarted = manager.matchStarted;
    view.gameOver = manager.gameOver;
    view.timeElapsed = manager.elapsedTime;
    if (manager.content) view.matchDuration = manager.content->match.matchDuration;
    if (manager.map && manager.map->matchDuration) view.matchDuration = *manager.map->matchDuration;
    view.respawnPending = manager.respawnPending;
    for (const auto& [name, line] : manager.scores())
        view.stats.push_back({name, line.kills, line.deaths, line.score});
    view.chPlayer = static_cast<int>(view.stats.size());
    return view;
}

}  // namespace VlmTorvan
