#pragma once
// The rules of the game's progress as the back-end applies them: starting values of a new
// account, rewards by place, the ranked stake and honour gate, the daily cap of casual matches
// against bots, rank names, the bot names (reserved as user names) and the shop's catalogue.
// Read from one JSON file at start and checked there, so a running service never meets a
// broken rule.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

enum class MatchType { Casual, Ranked };
std::optional<MatchType> ParseMatchType(std::string_view text);  // "casual" or "mm"

// What one finished match gives one player.
struct Reward {
    std::int64_t gold = 0;
    std::int64_t diamonds = 0;
    std::int64_t honor = 0;
    std::int64_t rankPoints = 0;
    std::int64_t wins = 0;
    std::int64_t loses = 0;
    std::int64_t stars = 0;
    std::int64_t matches = 0;  // "toplamMac"
    bool counts() const { return matches > 0; }  // kills and deaths are summed too
};

struct ShopOffer {
    std::int64_t id = 0;
    bool isCharacter = false;
    std::int64_t target = 0;  // the character or item sold
    std::int64_t price = 0;
    std::string currency;     // the custom-data key paid from: "altin" or "elmas"
};

struct RankStep {
    std::optional<std::int64_t> maxPoints;  // none: every higher value
    std::string name;
};

struct GameRules {
    nlohmann::json registration = nlohmann::json::object();  // key -> starting value
    std::vector<std::int64_t> startingCharacters;  // "character" is picked from these
    std::int64_t casualGold = 0, casualDiamonds = 0, casualHonor = 0, casualLastPlace = 0;
    std::int64_t rankedGold = 0, rankedDiamonds = 0, rankedHonor = 0;
    std::vector<std::int64_t> rankedPlacePoints;  // entry n-1 for place n; its size is the last paid place
    std::int64_t rankedWinsUpTo = 0;  // places counted as "wins", the rest as "loses"
    std::int64_t rankedStake = 0;
    // A stake on a match that nobody has reported this long after is returned: the match
    // never took place.
    std::int64_t stakeRefundSeconds = 900;
    std::int64_t honorGate = 0;       // honour needed to enter a ranked match
    std::int64_t casualBotMatchesPerDay = 0;  // paid casual matches without another human, per UTC day
    std::string honorBoard;           // leaderboard code of the honour scores
    std::vector<RankStep> ranks;
    std::vector<std::string> botNames;
    std::map<std::int64_t, std::string> itemSlots;  // item id -> slot key; "" for a type without one
    std::vector<ShopOffer> offers;

    // The reward for `place` (1 = best); nothing for places beyond the paid ones.
    Reward RewardFor(MatchType type, std::int64_t place) const;
    std::string RankName(std::int64_t points) const;
    const ShopOffer* Offer(std::int64_t id) const;
    bool IsBotName(std::string_view name) const;  // ignoring case
};

struct GameRulesError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The rules of the JSON text; GameRulesError naming the first fault otherwise.
GameRules ParseGameRules(std::string_view text);
GameRules LoadGameRules(const std::string& path);

// The rules file shipped with the back-end (the default of --game-rules).
std::string DefaultGameRulesPath();

// Takes "--game-rules FILE" out of `args`; an error text when the value is missing.
std::optional<std::string> ExtractGameRulesOption(std::vector<std::string>& args, std::string& path);

}  // namespace backend
