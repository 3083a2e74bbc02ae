#pragma once
// The game's progress actions ("game.php"): the ranked stake, the report of a finished match,
// buying from the shop, equipping items and selecting a character. The service applies every
// change itself; on success the local user is refreshed from the record it answers, so the
// game shows the service's values and never a change it did not confirm. Main thread only;
// every operation raises ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_request.h"

namespace Velmora {

class VelmoraManager;

// A finished match as the local player saw it.
struct MatchResult {
    std::string matchKey;              // the same for every player of the match
    std::string type;                  // "casual" or "mm" (ranked)
    std::vector<std::string> ranking;  // players' and bots' names, best first
    std::int64_t kills = 0;            // the local player's
    std::int64_t deaths = 0;
};

// What the service paid the local player for a match.
struct MatchReward {
    // "paid"; "pending" until more than half of the match's players reported the same
    // ranking; "unranked" when the local player is not in the ranking.
    std::string status;
    std::int64_t gold = 0;
    std::int64_t diamonds = 0;
    std::int64_t honor = 0;
    std::int64_t rankPoints = 0;
    std::string rank;  // the rank name of the player's rank points after the match
    bool paid() const { return status == "paid"; }
    void FromHashtable(const nlohmann::json& record);
};

using RewardCallback = std::function<void(bool, const std::string&, const MatchReward&)>;

class VelmoraGame {
public:
    explicit VelmoraGame(VelmoraManager& manager) : manager_(manager) {}

    // Takes the ranked stake for the match (once per match key); refused below the honour gate.
    void Stake(const std::string& matchKey, ResultCallback done);
    // Reports the ranking; the reward once the players agree (re-reporting pays nothing again).
    void ReportMatch(const MatchResult& result, RewardCallback done);
    // Buys a shop offer at the service's price; refused when owned or too little currency.
    void Buy(std::int64_t offerId, ResultCallback done);
    // Wears an owned item in the slot of its type; Unequip takes it off.
    void Equip(std::int64_t itemId, ResultCallback done);
    void Unequip(std::int64_t itemId, ResultCallback done);
    void SelectCharacter(std::int64_t characterId, ResultCallback done);

private:
    // Posts the action and refreshes the local user from a successful answer.
    void Send(const VelmoraForm& form, std::function<void(bool, const std::string&, const nlohmann::json&)> done);
    void SendForResult(const VelmoraForm& form, ResultCallback done);
    // An action of one field.
    void SendOne(std::string_view action, std::string_view field, std::string_view value, ResultCallback done);

    VelmoraManager& manager_;
};

}  // namespace Velmora
