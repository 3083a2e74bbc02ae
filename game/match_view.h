// MatchView: what the HUD and the camera read of the match each frame (clock, countdown,
// respawn, rankings and statistics), as plain values. ReadMatch takes them from the match
// manager; tests hand the HUD a view of their own. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace VlmTorvan {

class GameManager;

// One player's line of the statistics, as the scoreboard shows it.
struct StatLine {
    std::string PlayerName;
    int kills = 0, deaths = 0, otherScore = 0;
    int score() const { return kills + otherScore - deaths; }
};

struct MatchView {
    bool firstFrameDone = true;    // the manager has run its first frame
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
    std::vector<StatLine> stats;
    bool lagging = false;

    // Whole seconds left on the clock, never below 0.
    int remainingGameTime() const;
    bool running() const { return matchStarted && !gameOver; }
};

// The statistics sorted by score, best first (equal scores keep their order); entries without
// a name are left out.
std::vector<StatLine> SortPlayersByScore(const std::vector<StatLine>& stats);

// The match manager's values as the HUD reads them.
MatchView ReadMatch(const GameManager& manager);

}  // namespace VlmTorvan
