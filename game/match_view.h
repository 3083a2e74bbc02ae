// MatchView: what the HUD and the camera read of the match each frame (clock, countdown,
// respawn, rankings and statistics), as plain values. ReadMatch takes them from the match
// manager; tests hand the HUD a view of their own. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "game/match_stats.h"

namespace VlmTorvan {

class GameManager;

struct MatchView {
    bool firstFrameDone = true;     // the manager has run its first frame
    bool countdownStarted = false;  // the start countdown runs (or has run)
    double countdown = 0;           // seconds left to the start
    bool matchStarted = false;
    bool gameOver = false;
    double timeElapsed = 0;  // seconds since the start
    int matchDuration = 120;
    bool respawnPending = false;
    double respawnRemaining = 0;
    std::vector<std::string> rankings;  // names, best first, once the match is over
    bool isDraw = false;
    std::string chType;  // "casual" or "mm"
    int chPlayer = 0;    // how many players the match is for
    std::vector<PlayersStatitics> stats;

    // Whole seconds left on the clock, never below 0.
    int remainingGameTime() const;
    bool running() const { return matchStarted && !gameOver; }
};

// The rows with a name, ranked as the match ranks them.
std::vector<PlayersStatitics> SortPlayersByScore(const std::vector<PlayersStatitics>& stats);

// The match manager's values as the HUD reads them.
MatchView ReadMatch(const GameManager& manager);

}  // namespace VlmTorvan
