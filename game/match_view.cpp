/*
 * Copies the state of the match into a plain MatchView and prepares rows for display. ReadMatch
 * takes most values from the manager, the draw flag from the world's GameContext and, when the
 * manager reports a match, the type and player count from the channel's data. The view holds
 * copies, so it does not follow later changes.
 */
#include "game/match_view.h"

#include "engine/entity.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {

int MatchView::remainingGameTime() const {
    const double left = matchDuration - timeElapsed;
    // The cast drops the fraction: 89.5 seconds left reads 89, and the last partial second already
    // reads 0.
    return left > 0 ? static_cast<int>(left) : 0;
}

std::vector<PlayersStatitics> SortPlayersByScore(const std::vector<PlayersStatitics>& stats) {
    std::vector<PlayersStatitics> named;
    // Nameless rows are dropped before the sort, so they take up no rank.
    for (const PlayersStatitics& row : stats)
        if (!row.PlayerName.empty()) named.push_back(row);
    return SortedByScore(named, named.size());
}

MatchView ReadMatch(const GameManager& manager) {
    MatchView view;
    view.countdownStarted = manager.countdownStarted();
    view.countdown = manager.countdown();
    view.matchStarted = manager.matchStarted;
    view.gameOver = manager.gameOver;
    view.timeElapsed = manager.timeElapsed();
    view.matchDuration = manager.matchDuration;
    view.respawnPending = manager.respawnPending;
    view.respawnRemaining = manager.respawnRemaining;
    view.rankings = manager.rankings;
    view.isDraw = manager.world().Service<GameContext>().isDraw;
    view.stats = manager.playerStats;
    // One player per statistics row; this also serves below as the fallback when the channel holds
    // no player count.
    view.chPlayer = static_cast<int>(view.stats.size());
    if (manager.isMatch()) {
        using VlmNET::VlmManager;
        const int32_t channel = VlmManager::channelID();
        view.chType = VlmManager::GetChannelData<std::string>(channel, MatchKeys::kType, MatchKeys::kCasual);
        view.chPlayer = VlmManager::GetChannelData<int32_t>(channel, MatchKeys::kPlayers, view.chPlayer);
    }
    return view;
}

}  // namespace VlmTorvan
