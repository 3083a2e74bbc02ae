#pragma once
// The data services of the back-end (users, leaderboards, news) over one database, their
// command-line options, and the operator commands ("news add", "user ban").

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account_store.h"
#include "backend/game_rules.h"
#include "backend/game_service.h"
#include "backend/leaderboard_store.h"
#include "backend/leaderboards_service.h"
#include "backend/news_store.h"
#include "backend/platform_service.h"
#include "backend/social_services.h"
#include "backend/users_service.h"

namespace backend {

struct DataServiceOptions {
    UsersConfig users;
    AccountSettings accounts;
    SocialOptions social;
    std::shared_ptr<const GameRules> game;  // none: no "game.php" service
};

// Serves the game with `rules`: new accounts start with the rules' values, the bot names are
// reserved, and "game.php" keeps the progress.
void UseGameRules(DataServiceOptions& options, std::shared_ptr<const GameRules> rules);

// Takes the data services' options out of `args`, leaving the others; an error text when one
// of them is malformed.
std::optional<std::string> ExtractDataServiceOptions(std::vector<std::string>& args,
                                                     DataServiceOptions& options);
std::string DataServiceUsage();

class DataServices {
public:
    DataServices(const std::string& dbPath, SessionStore& sessions, DataServiceOptions options,
                 UsersService::Log log = {});
    void RegisterWith(PlatformService& service);

    AccountStore& accounts() { return accounts_; }
    LeaderboardStore& leaderboards() { return leaderboards_; }
    NewsStore& news() { return news_; }
    SocialServices& social() { return social_; }

private:
    GameDatabase db_;
    AccountStore accounts_;
    LeaderboardStore leaderboards_;
    NewsStore news_;
    UsersService users_;
    SocialServices social_;
    LeaderboardsService leaderboardsService_;
    std::unique_ptr<GameService> game_;
};

// Runs an operator command when `args` starts with one ("news", "user"); nullopt otherwise,
// else the exit code. Output goes to `out`, errors to `err`.
std::optional<int> RunAdminCommand(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

}  // namespace backend
