/*
 * Turns a JSON text into a checked GameRules value and answers lookups on it. LoadGameRules reads
 * the file and hands its text to ParseGameRules, which passes one root object through the four
 * Read functions, each filling its own part of the struct. They fetch values through small typed
 * getters, and the first broken entry ends the whole parse through Fail, so a caller gets complete
 * rules or an exception. Within ReadCatalogue the order matters: slots feed items, and items are
 * needed to check offers. The lookups on GameRules are const and work on the parsed fields.
 */
#include "backend/game_rules.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "backend/account_store.h"
#include "cli/command_line.h"

#ifndef VLM_GAME_RULES
#define VLM_GAME_RULES "game_rules.json"
#endif

namespace backend {
namespace {

constexpr const char* kItemTypes[] = {"Armor", "Back", "Boots", "Cape", "Glass", "Hair", "Helmet", "Knife"};
// One billion is below the 32-bit maximum of 2147483647 at which GameService caps stored values,
// so a single configured amount fits an account field.
constexpr std::int64_t kMaxAmount = 1'000'000'000;

// Does not return, so a check can be followed directly by use of the value; Member dereferences
// its iterator on that ground.
[[noreturn]] void Fail(const std::string& what) { throw GameRulesError(what); }

const nlohmann::json& Member(const nlohmann::json& object, const char* key, const std::string& where) {
    auto found = object.find(key);
    if (found == object.end()) Fail(where + ": \"" + key + "\" is missing");
    return *found;
}

std::int64_t Amount(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json& value = Member(object, key, where);
    // The type is tested first because get throws the JSON library's own exception on a text. An
    // unsigned value beyond the signed 64-bit range converts to a negative number and is refused
    // by the second test.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > kMaxAmount) {
        Fail(where + ": \"" + key + "\" must be a whole number from 0 to " + std::to_string(kMaxAmount));
    }
    return value.get<std::int64_t>();
}

std::string Text(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json& value = Member(object, key, where);
    if (!value.is_string() || value.get<std::string>().empty()) Fail(where + ": \"" + key + "\" must be a text");
    return value.get<std::string>();
}

const nlohmann::json& Object(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json& value = Member(object, key, where);
    if (!value.is_object()) Fail(where + ": \"" + key + "\" must be an object");
    return value;
}

// An empty list is refused here, so ranks, place points and the catalogue lists have at least one
// entry once the rules are parsed.
const nlohmann::json& Array(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json& value = Member(object, key, where);
    if (!value.is_array() || value.empty()) Fail(where + ": \"" + key + "\" must be a non-empty list");
    return value;
}

std::vector<std::int64_t> Amounts(const nlohmann::json& object, const char* key, const std::string& where) {
    std::vector<std::int64_t> values;
    for (const nlohmann::json& entry : Array(object, key, where)) {
        if (!entry.is_number_integer() || entry.get<std::int64_t>() < 0 || entry.get<std::int64_t>() > kMaxAmount) {
            Fail(where + ": \"" + key + "\" must list whole numbers from 0 to " + std::to_string(kMaxAmount));
        }
        values.push_back(entry.get<std::int64_t>());
    }
    return values;
}

bool IsServerOwned(std::string_view key) {
    return std::find(std::begin(kServerOwnedKeys), std::end(kServerOwnedKeys), key) != std::end(kServerOwnedKeys);
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
    // negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

void ReadRegistration(GameRules& rules, const nlohmann::json& root) {
    // The object is copied whole, so keys beyond the four required below are kept as starting
    // values as well.
    rules.registration = Object(root, "registration", "rules");
    for (const auto& [key, value] : rules.registration.items()) {
        if (!value.is_number_integer() && !value.is_string()) {
            Fail("registration: \"" + key + "\" must be a whole number or a text");
        }
    }
    for (const char* key : {"altin", "elmas", "characters", "haveItems"}) Member(rules.registration, key, "registration");
    rules.startingCharacters = Amounts(root, "startingCharacters", "rules");
}

void ReadRewards(GameRules& rules, const nlohmann::json& root) {
    const nlohmann::json& casual = Object(root, "casual", "rules");
    rules.casualGold = Amount(casual, "gold", "casual");
    rules.casualDiamonds = Amount(casual, "diamonds", "casual");
    rules.casualHonor = Amount(casual, "honor", "casual");
    rules.casualLastPlace = Amount(casual, "lastPaidPlace", "casual");
    rules.casualBotMatchesPerDay = Amount(casual, "botMatchesPerDay", "casual");
    const nlohmann::json& ranked = Object(root, "ranked", "rules");
    rules.rankedGold = Amount(ranked, "gold", "ranked");
    rules.rankedDiamonds = Amount(ranked, "diamonds", "ranked");
    rules.rankedHonor = Amount(ranked, "honor", "ranked");
    rules.rankedPlacePoints = Amounts(ranked, "placePoints", "ranked");
    rules.rankedWinsUpTo = Amount(ranked, "winsUpTo", "ranked");
    rules.rankedStake = Amount(ranked, "stake", "ranked");
    // Optional: without this entry the struct's default of 900 seconds stays in force.
    if (ranked.contains("stakeRefundSeconds")) rules.stakeRefundSeconds = Amount(ranked, "stakeRefundSeconds", "ranked");
    rules.honorGate = Amount(ranked, "honorGate", "ranked");
    rules.honorBoard = Text(root, "honorBoard", "rules");
}

// RankName takes the first step that fits, so the steps must rise. Each step but the last carries
// an inclusive upper bound; the last must have none, so that it names all higher values. With a
// single entry, that entry is the last step.
void ReadRanks(GameRules& rules, const nlohmann::json& root) {
    std::optional<std::int64_t> last;
    const nlohmann::json& ranks = Array(root, "ranks", "rules");
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        std::string where = "ranks[" + std::to_string(i) + "]";
        if (!ranks[i].is_object()) Fail(where + " must be an object");
        RankStep step{std::nullopt, Text(ranks[i], "name", where)};
        bool isLast = i + 1 == ranks.size();
        if (!isLast) {
            const nlohmann::json& max = Member(ranks[i], "maxPoints", where);
            if (!max.is_number_integer()) Fail(where + ": \"maxPoints\" must be a whole number");
            step.maxPoints = max.get<std::int64_t>();
            // An equal bound is refused too: after a step up to 50, a second one up to 50 could
            // not be reached.
            if (last && *step.maxPoints <= *last) Fail(where + ": \"maxPoints\" must rise from step to step");
            last = step.maxPoints;
        } else if (ranks[i].contains("maxPoints")) {
            Fail(where + ": the last step has no \"maxPoints\"");
        }
        rules.ranks.push_back(std::move(step));
    }
}

void ReadCatalogue(GameRules& rules, const nlohmann::json& root) {
    for (const nlohmann::json& name : Array(root, "botNames", "rules")) {
        if (!name.is_string() || name.get<std::string>().empty()) Fail("botNames must list texts");
        rules.botNames.push_back(name.get<std::string>());
    }
    std::map<std::string, std::string> slots;
    for (const auto& [type, key] : Object(root, "slots", "rules").items()) {
        if (std::find(std::begin(kItemTypes), std::end(kItemTypes), type) == std::end(kItemTypes)) {
            Fail("slots: \"" + type + "\" is no item type");
        }
        // Wear writes an item id into this key, so a balance such as "altin" must not pass; it
        // fails the "char" prefix test. The type is tested first because get would throw on a
        // number.
        if (!key.is_string() || !key.get<std::string>().starts_with("char") || !IsServerOwned(key.get<std::string>())) {
            Fail("slots: \"" + type + "\" must name an equipment key such as \"charKnife\"");
        }
        slots[type] = key.get<std::string>();
    }
    const nlohmann::json& items = Array(root, "items", "rules");
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string where = "items[" + std::to_string(i) + "]";
        if (!items[i].is_object()) Fail(where + " must be an object");
        std::int64_t id = Amount(items[i], "id", where);
        std::string type = Text(items[i], "type", where);
        // Wear stores 0 to clear a slot, so 0 cannot also stand for an item of the shop.
        if (id == 0) Fail(where + ": item 0 is the account's starting item, not an item of the shop");
        if (std::find(std::begin(kItemTypes), std::end(kItemTypes), type) == std::end(kItemTypes)) {
            Fail(where + ": \"" + type + "\" is no item type");
        }
        // emplace keeps the first entry and gives false for an id already present. A type that
        // "slots" leaves out gets an empty key, which Wear treats as worn nowhere.
        if (!rules.itemSlots.emplace(id, slots.contains(type) ? slots[type] : "").second) {
            Fail(where + ": item " + std::to_string(id) + " is listed twice");
        }
    }
    // GameRules::Offer returns the first match, so a second offer with the same id could not be
    // bought.
    std::set<std::int64_t> offerIds;
    const nlohmann::json& offers = Array(root, "offers", "rules");
    for (std::size_t i = 0; i < offers.size(); ++i) {
        std::string where = "offers[" + std::to_string(i) + "]";
        if (!offers[i].is_object()) Fail(where + " must be an object");
        ShopOffer offer;
        offer.id = Amount(offers[i], "id", where);
        offer.isCharacter = offers[i].contains("character");
        // Equal flags mean that both keys are present or neither is; both cases are refused.
        if (offer.isCharacter == offers[i].contains("item")) Fail(where + ": give either \"character\" or \"item\"");
        offer.target = Amount(offers[i], offer.isCharacter ? "character" : "item", where);
        offer.price = Amount(offers[i], "price", where);
        offer.currency = Text(offers[i], "currency", where);
        if (offer.currency != "altin" && offer.currency != "elmas") Fail(where + ": \"currency\" must be \"altin\" or \"elmas\"");
        // Needs itemSlots filled by the loop above. Character targets have no list to be checked
        // against.
        if (!offer.isCharacter && !rules.itemSlots.contains(offer.target)) {
            Fail(where + ": item " + std::to_string(offer.target) + " is not in \"items\"");
        }
        if (!offerIds.insert(offer.id).second) Fail(where + ": offer " + std::to_string(offer.id) + " is listed twice");
        rules.offers.push_back(std::move(offer));
    }
}

}  // namespace

std::optional<MatchType> ParseMatchType(std::string_view text) {
    if (text == "casual") return MatchType::Casual;
    if (text == "mm") return MatchType::Ranked;
    return std::nullopt;
}

// Gold and honour shrink with the place by integer division, which drops the fraction: 500 gold
// give 250 for place 2 and 166 for place 3. Diamonds go to place 1 alone. A casual reward leaves
// matches at 0, so counts() is false for it.
Reward GameRules::RewardFor(MatchType type, std::int64_t place) const {
    Reward reward;
    if (type == MatchType::Casual) {
        if (place < 1 || place > casualLastPlace) return reward;
        reward.gold = casualGold / place;
        reward.honor = casualHonor / place;
        reward.diamonds = place == 1 ? casualDiamonds : 0;
        return reward;
    }
    // The number of place points is the last paid ranked place, so this test guards the index
    // below as well as the divisions.
    if (place < 1 || place > static_cast<std::int64_t>(rankedPlacePoints.size())) return reward;
    reward.gold = rankedGold / place;
    reward.honor = rankedHonor / place;
    reward.diamonds = place == 1 ? rankedDiamonds : 0;
    reward.rankPoints = rankedPlacePoints[static_cast<std::size_t>(place - 1)];
    (place <= rankedWinsUpTo ? reward.wins : reward.loses) = 1;
    reward.stars = place == 1 ? 1 : 0;
    reward.matches = 1;
    return reward;
}

// Bounds are inclusive: with steps up to 10 and up to 50, 10 points give the first name, 11 and 50
// the second.
std::string GameRules::RankName(std::int64_t points) const {
    for (const RankStep& step : ranks) {
        if (!step.maxPoints || points <= *step.maxPoints) return step.name;
    }
    // Parsed rules return inside the loop because their last step has no bound; this line serves a
    // GameRules filled in another way.
    return ranks.empty() ? "" : ranks.back().name;
}

// The pointer leads into offers, so it holds only while that vector is neither changed nor
// destroyed. Null means an unknown id.
const ShopOffer* GameRules::Offer(std::int64_t id) const {
    for (const ShopOffer& offer : offers) {
        if (offer.id == id) return &offer;
    }
    return nullptr;
}

bool GameRules::IsBotName(std::string_view name) const {
    std::string lower = Lower(name);
    return std::any_of(botNames.begin(), botNames.end(), [&](const std::string& bot) { return Lower(bot) == lower; });
}

GameRules ParseGameRules(std::string_view text) {
    // The false argument turns parse exceptions off. Malformed text then gives a discarded value,
    // which the next line reports as a GameRulesError.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) Fail("not a JSON object");
    GameRules rules;
    ReadRegistration(rules, root);
    ReadRewards(rules, root);
    ReadRanks(rules, root);
    ReadCatalogue(rules, root);
    return rules;
}

GameRules LoadGameRules(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw GameRulesError(path + ": cannot be read");
    std::stringstream text;
    text << file.rdbuf();
    try {
        return ParseGameRules(text.str());
    } catch (const GameRulesError& e) {
        throw GameRulesError(path + ": " + e.what());
    }
}

std::string DefaultGameRulesPath() { return VLM_GAME_RULES; }

std::optional<std::string> ExtractGameRulesOption(std::vector<std::string>& args, std::string& path) {
    CLI::App app;
    vlm::cli::Prepare(app);
    // Only this callback writes path, so a default that the caller put there stays until a value
    // is given.
    vlm::cli::Value(app, "--game-rules", [&](const std::string& value) { path = value; });
    return vlm::cli::Extract(app, args, [](const std::string& flag) { return "option " + flag + " needs a value"; });
}

}  // namespace backend
