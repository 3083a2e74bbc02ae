#pragma once
// A practice match as the back-end hears of it: the ranking lines the match printed become the
// match result that the reward panel reports.

#include <string>
#include <vector>

#include "platform/velmora_game.h"

namespace VlmTorvan {

// Lines "N. Name  K kills  D deaths  score S" (others are skipped), best first; the player's
// kills and deaths from its own line; of several rankings, the last. A player missing from the
// lines is not added.
Velmora::MatchResult PracticeMatchResult(const std::vector<std::string>& lines, const std::string& playerName,
                                         std::string matchKey);

}  // namespace VlmTorvan
