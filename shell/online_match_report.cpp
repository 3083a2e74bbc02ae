/*
 * Builds the match key in OnMatch and uses it for both the stake and the result, so the two name
 * the same match.
 */
#include "shell/online_match_report.h"

#include <fmt/format.h>

#include "game/game_manager.h"
#include "net/objects/vlm_manager.h"
#include "shell/practice_report.h"

namespace VlmTorvan {

OnlineMatchReport::OnlineMatchReport(std::string server, bool ranked, Stake stake)
    : server_(std::move(server)), ranked_(ranked), stake_(std::move(stake)) {}

void OnlineMatchReport::OnMatch(GameManager& manager) {
    matchKey_ = fmt::format("{}/{}/{}", server_, VlmNET::VlmManager::channelID(),
                            VlmNET::VlmManager::hostID());
    // The callback captures this, so the report must still exist when the stake is taken.
    if (ranked_ && stake_) manager.onRankedStake = [this] { stake_(matchKey_); };
}

std::optional<Velmora::MatchResult> OnlineMatchReport::Result(
    const std::vector<std::string>& rankingLines, const std::string& playerName) const {
    // An empty key means OnMatch has not run.
    if (rankingLines.empty() || matchKey_.empty()) return std::nullopt;
    Velmora::MatchResult result = PracticeMatchResult(rankingLines, playerName, matchKey_);
    result.type = ranked_ ? MatchKeys::kRanked : MatchKeys::kCasual;
    return result;
}

}  // namespace VlmTorvan
