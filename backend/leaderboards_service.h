#pragma once
// The "leaderboards.php" actions: a board's description, ranked pages with the caller's own
// standing, one player's standing, and reporting a score for the logged-in player.

#include <string>
#include <vector>

#include "backend/account_store.h"
#include "backend/contact_store.h"
#include "backend/leaderboard_store.h"
#include "backend/platform_service.h"
#include "backend/service_action.h"

namespace backend {

class LeaderboardsService {
public:
    // The stores outlive the service.
    LeaderboardsService(LeaderboardStore& boards, AccountStore& accounts, ContactStore& contacts);

    void RegisterWith(PlatformService& service);

    // Codes of boards whose scores the service posts itself; players cannot post to them.
    std::vector<std::string> serviceBoards;

private:
    using Answer = nlohmann::ordered_json;

    Answer Load(const ActionRequest& request);
    Answer Highscore(const ActionRequest& request);
    Answer HighscoreAccount(const ActionRequest& request);
    Answer Score(const ActionRequest& request);

    // A page row as the client reads it: the user record travels as JSON text.
    Answer Row(const BoardInfo& board, const ScoreRow& row);

    LeaderboardStore& boards_;
    AccountStore& accounts_;
    ContactStore& contacts_;
};

}  // namespace backend
