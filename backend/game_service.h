#pragma once
// The "game.php" actions: the game's progress changed by the service itself, never by a
// client's profile update. "stake" takes the ranked entry stake once per match; "match_report"
// pays the rewards by place once per match and player, when more than half of the match's
// human players reported the same ranking; "buy", "equip", "unequip" and "select_character"
// change the shop's and the character list's keys. Each answer carries the player's own record
// with the new values. Thread-safe: the stores are.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account_store.h"
#include "backend/game_rules.h"
#include "backend/leaderboard_store.h"
#include "backend/platform_service.h"
#include "backend/progress_store.h"

namespace backend {

class GameService {
public:
    GameService(GameDatabase& db, AccountStore& accounts, LeaderboardStore& boards,
                std::shared_ptr<const GameRules> rules);

    void RegisterWith(PlatformService& service);
    ProgressStore& progress() { return progress_; }
    // At login: returns the stakes of matches that never took place and updates the account's
    // overall ranking ("toplamSiralama", its place by honour).
    void RefreshAccount(std::int64_t account, std::int64_t now);

private:
    using Answer = nlohmann::ordered_json;

    Answer Stake(const ActionRequest& request);
    Answer ReportMatch(const ActionRequest& request);
    Answer Buy(const ActionRequest& request);
    Answer Equip(const ActionRequest& request);
    Answer Unequip(const ActionRequest& request);
    Answer Wear(const ActionRequest& request, bool on);
    Answer SelectCharacter(const ActionRequest& request);

    // The account of each name of a ranking, by place; 0 for bots and names of no account;
    // nullopt when two names are one account.
    std::optional<std::vector<std::int64_t>> Players(const std::vector<std::string>& names);
    // Pays every human of an agreed ranking that has not been paid for the match; the accounts
    // whose honour changed.
    std::vector<std::int64_t> PayAgreedRanking(ProgressTransaction& progress, const MatchReport& report,
                                               const std::vector<std::int64_t>& humans, MatchType type,
                                               std::int64_t now);
    void PostHonor(std::int64_t account, std::int64_t now);
    Answer OwnAnswer(const ActionRequest& request);
    void RefundUnplayed(ProgressTransaction& progress, std::int64_t account, nlohmann::json& data, std::int64_t now);
    // Runs `change` on the player's custom data in one transaction and saves the data unless
    // it answers a refusal; the answer is the refusal or the player's new record.
    using Changer = std::function<std::string(ProgressTransaction&, nlohmann::json&)>;
    Answer Change(const ActionRequest& request, const Changer& change);

    AccountStore& accounts_;
    LeaderboardStore& boards_;
    ProgressStore progress_;
    std::shared_ptr<const GameRules> rules_;
};

}  // namespace backend
