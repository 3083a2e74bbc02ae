/*
 * Carries out the game.php actions of logged-in players: staking on a ranked match, reporting a
 * result, buying, wearing items and choosing a character. Apart from ReportMatch, the actions go
 * through Change, which loads the account's custom data, lets a lambda judge and alter it, and
 * stores it within one transaction. ReportMatch records the caller's view of the ranking, and once
 * more than half of the human players agree, PayAgreedRanking pays the listed accounts in that
 * same transaction. Honour scores are posted to the leaderboard after it. A successful action
 * answers with the account's record read anew.
 */
#include "backend/game_service.h"

#include <algorithm>
#include <limits>
#include <set>

#include "backend/account_record.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::size_t kMaxMatchKey = 128;
constexpr std::size_t kMaxRanking = 16;
constexpr std::size_t kMaxName = 64;
// Bounds deaths as well as kills, since Count reads both.
constexpr std::int64_t kMaxKills = 100000;
constexpr std::int64_t kMaxValue = std::numeric_limits<std::int32_t>::max();
constexpr const char* kNotLoggedIn = "Not logged in";

// An integer key of the custom data; values written as text (by older clients) count too, and
// anything unreadable counts as 0.
std::int64_t IntValue(const nlohmann::json& data, const char* key) {
    auto found = data.find(key);
    if (found == data.end()) return 0;
    // Integers are taken before the general number case because a detour through double would lose
    // digits above 2^53. A fraction is cut off: 12.9 becomes 12.
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number()) return static_cast<std::int64_t>(found->get<double>());
    if (found->is_string()) return Velmora::ParseInt64(found->get<std::string>()).value_or(0);
    return 0;
}

// Amounts stay within what the client's 32-bit fields hold.
void SetInt(nlohmann::json& data, const char* key, std::int64_t value) {
    // A negative result is stored as 0, which Stake relies on when a player has fewer points than
    // the stake.
    data[key] = std::clamp<std::int64_t>(value, 0, kMaxValue);
}

// An id list such as "0|1|2"; empty and unreadable entries are skipped, repeats dropped.
std::vector<std::int64_t> IdList(const nlohmann::json& data, const char* key) {
    std::vector<std::int64_t> ids;
    auto found = data.find(key);
    // A list with a single id may be stored as a plain number; dump turns 5 into "5", so the loop
    // below handles both forms.
    std::string text = found != data.end() && found->is_string() ? found->get<std::string>()
                       : found != data.end() && found->is_number_integer() ? found->dump()
                                                                             : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        // min turns "not found" into the end of the text. For "0|12" the bars are at 1 and 4,
        // giving "0" and "12"; start then becomes 5, past the size of 4, and the loop ends.
        std::size_t bar = std::min(text.find('|', start), text.size());
        auto id = Velmora::ParseInt64(std::string_view(text).substr(start, bar - start));
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
        start = bar + 1;
    }
    return ids;
}

std::string JoinIds(const std::vector<std::int64_t>& ids) {
    std::string text;
    for (std::int64_t id : ids) text += (text.empty() ? "" : "|") + std::to_string(id);
    return text;
}

// Compares parsed ids, not text, so 1 is not found in "10|21".
bool Owns(const nlohmann::json& data, const char* key, std::int64_t id) {
    std::vector<std::int64_t> ids = IdList(data, key);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::optional<std::string> MatchKey(const ActionRequest& request) {
    std::string key = request.Field("Match");
    if (key.empty() || key.size() > kMaxMatchKey) return std::nullopt;
    // unsigned char matters here: as negative char values, the bytes of non-ASCII letters would
    // fall below 0x20 and be refused.
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    return key;
}

// A missing or empty field counts as 0, but an unreadable, negative or too large one gives
// nullopt, and ReportMatch then refuses the whole report.
std::optional<std::int64_t> Count(const ActionRequest& request, std::string_view name) {
    if (!request.Has(name) || request.Field(name).empty()) return 0;
    auto value = Velmora::ParseInt64(request.Field(name));
    if (!value || *value < 0 || *value > kMaxKills) return std::nullopt;
    return value;
}

// The ranking field: a JSON list of distinct names, best first.
std::optional<std::vector<std::string>> Ranking(const ActionRequest& request) {
    // Parse exceptions are off; malformed text gives a discarded value, which is no array and so
    // ends in nullopt.
    nlohmann::json list = nlohmann::json::parse(request.Field("Ranking"), nullptr, false);
    if (!list.is_array() || list.empty() || list.size() > kMaxRanking) return std::nullopt;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const nlohmann::json& entry : list) {
        if (!entry.is_string()) return std::nullopt;
        std::string name = entry.get<std::string>();
        if (name.empty() || name.size() > kMaxName || !seen.insert(name).second) return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}

// Serves both as the stored payout and as the "reward" of an answer, so a player who asks again is
// shown the record made when the match was paid.
nlohmann::json RewardRecord(const Reward& reward, const std::string& rank, const char* status = "paid") {
    return {{"status", status},          {"gold", reward.gold},
            {"diamonds", reward.diamonds}, {"honor", reward.honor},
            {"rankPoints", reward.rankPoints}, {"rank", rank}};
}

// Start of the current UTC day in seconds: 100000 has a remainder of 13600, which gives 86400.
std::int64_t DayStart(std::int64_t now) { return now - now % 86400; }

}  // namespace

GameService::GameService(GameDatabase& db, AccountStore& accounts, LeaderboardStore& boards,
                         std::shared_ptr<const GameRules> rules)
    : accounts_(accounts), boards_(boards), progress_(db), rules_(std::move(rules)) {}

void GameService::RegisterWith(PlatformService& service) {
    using Method = Answer (GameService::*)(const ActionRequest&);
    const std::pair<const char*, Method> actions[] = {
        {"stake", &GameService::Stake},
        {"match_report", &GameService::ReportMatch},
        {"buy", &GameService::Buy},
        {"equip", &GameService::Equip},
        {"unequip", &GameService::Unequip},
        {"select_character", &GameService::SelectCharacter},
    };
    for (const auto& [action, method] : actions) {
        // The handler keeps this, so the GameService must live as long as the handlers can be
        // called. The login test sits here, and the action methods can rely on a user id of at
        // least 1.
        service.Register("game.php", action, [this, method](const ActionRequest& request) -> Answer {
            if (request.userId() < 1) return Failure(kNotLoggedIn);
            return (this->*method)(request);
        });
    }
}

GameService::Answer GameService::OwnAnswer(const ActionRequest& request) {
    auto account = accounts_.Find(request.userId());
    if (!account) return Failure("Account not found");
    return Success(RecordText(OwnRecord(*account, request.token)));
}

// Posts the stored honour total, not the amount just won, so it must run after the paying
// transaction has stored the data. A total of 0 is not posted.
void GameService::PostHonor(std::int64_t account, std::int64_t now) {
    auto board = boards_.Resolve(rules_->honorBoard, true);
    auto found = accounts_.Find(account);
    if (!board || !found) return;
    std::int64_t honor = IntValue(found->customData, "honorPoint");
    if (honor > 0) boards_.AddScore(board->id, account, static_cast<double>(honor), now);
}

GameService::Answer GameService::Change(const ActionRequest& request, const Changer& change) {
    std::string refused = progress_.Transaction([&](ProgressTransaction& progress) -> std::string {
        auto data = progress.CustomData(request.userId());
        if (!data) return "Account not found";
        // The changer returns an empty text to accept. On a refusal the data is not stored, so
        // what the changer altered in this copy is dropped.
        std::string refusal = change(progress, *data);
        if (refusal.empty()) progress.SetCustomData(request.userId(), *data);
        return refusal;
    });
    if (!refused.empty()) return Failure(refused);
    return OwnAnswer(request);
}

GameService::Answer GameService::Stake(const ActionRequest& request) {
    auto match = MatchKey(request);
    if (!match) return Failure("Invalid match key");
    return Change(request, [&](ProgressTransaction& progress, nlohmann::json& data) -> std::string {
        RefundUnplayed(progress, request.userId(), data, request.now);
        // Tested before the honour gate, so repeating the call for the same match succeeds without
        // taking a second stake.
        if (progress.HasStake(*match, request.userId())) return "";
        if (IntValue(data, "honorPoint") < rules_->honorGate) return "Not enough honour for ranked matches";
        const std::int64_t points = IntValue(data, "rutbePoint");
        // Records what could really be taken. With 20 points and a stake of 30, taken is 20 and
        // the points below are stored as 0; a refund then gives back 20, not 30.
        const std::int64_t taken = std::clamp<std::int64_t>(points, 0, rules_->rankedStake);
        progress.AddStake(*match, request.userId(), request.now, taken);
        SetInt(data, "rutbePoint", points - rules_->rankedStake);
        return "";
    });
}

// Works inside the caller's transaction and changes only the caller's copy of the data, so the
// caller has to store it. With the default of 900 seconds and now at 10000, the cutoff passed on
// is 9100.
void GameService::RefundUnplayed(ProgressTransaction& progress, std::int64_t account, nlohmann::json& data,
                                 std::int64_t now) {
    for (const PlacedStake& stake : progress.UnreportedStakes(account, now - rules_->stakeRefundSeconds)) {
        progress.RemoveStake(stake.match, account);
        SetInt(data, "rutbePoint", IntValue(data, "rutbePoint") + stake.taken);
    }
}

// Brings the stored record up to date without a player action: it returns stakes that are due and
// renews the honour rank. An unknown account is left alone, and the 0 returned from the lambda
// carries no meaning.
void GameService::RefreshAccount(std::int64_t account, std::int64_t now) {
    progress_.Transaction([&](ProgressTransaction& progress) {
        auto data = progress.CustomData(account);
        if (!data) return 0;
        RefundUnplayed(progress, account, *data, now);
        SetInt(*data, "toplamSiralama", progress.HonorRank(account));
        progress.SetCustomData(account, *data);
        return 0;
    });
}

// Returns one id for each name in the same order, so index n-1 is place n. Bots and names without
// a matching account become 0. The result is nullopt when two names lead to the same account.
std::optional<std::vector<std::int64_t>> GameService::Players(const std::vector<std::string>& names) {
    std::vector<std::int64_t> players;
    for (const std::string& name : names) {
        std::optional<Account> account;
        if (rules_->IsBotName(name)) {
            players.push_back(0);
            continue;
        }
        // Guests are known to other players by their public name only.
        if (name.starts_with("Guest-")) {
            // Skips the six characters of "Guest-", so "Guest-42" looks up account 42. A
            // registered account found this way is dropped, just as a guest found by its plain
            // name is dropped below.
            auto id = Velmora::ParseInt64(std::string_view(name).substr(6));
            if (id) account = accounts_.Find(*id);
            if (account && !account->guest) account.reset();
        } else {
            account = accounts_.FindByName(name);
            if (account && account->guest) account.reset();
        }
        std::int64_t id = account ? account->id : 0;
        // Zeros may repeat, since several bots can play. A repeated account would be counted as
        // two humans in the majority test.
        if (id != 0 && std::find(players.begin(), players.end(), id) != players.end()) return std::nullopt;
        players.push_back(id);
    }
    return players;
}

GameService::Answer GameService::ReportMatch(const ActionRequest& request) {
    auto match = MatchKey(request);
    if (!match) return Failure("Invalid match key");
    auto type = ParseMatchType(request.Field("Type"));
    if (!type) return Failure("Invalid match type");
    auto names = Ranking(request);
    if (!names) return Failure("Invalid ranking");
    auto kills = Count(request, "Kills");
    auto deaths = Count(request, "Deaths");
    if (!kills || !deaths) return Failure("Invalid kills or deaths");

    auto found = Players(*names);
    if (!found) return Failure("Invalid ranking");
    const std::vector<std::int64_t>& humans = *found;
    auto humanCount = std::count_if(humans.begin(), humans.end(), [](std::int64_t id) { return id != 0; });
    // A caller outside the ranking gets an ordinary answer with an empty "unranked" reward, and no
    // report is recorded.
    if (std::find(humans.begin(), humans.end(), request.userId()) == humans.end()) {
        Answer answer = OwnAnswer(request);
        answer["reward"] = RewardRecord({}, rules_->RankName(0), "unranked");
        return answer;
    }
    // With one human, 1 * 2 > 1 would hold on the first report, and the match would be paid on a
    // single player's word.
    if (*type == MatchType::Ranked && humanCount < 2) return Failure("A ranked match needs two human players");

    // The ranking is written out again from the parsed names, so reports that differ only in JSON
    // spacing still compare as equal.
    MatchReport report{*match, request.Field("Type"), nlohmann::json(*names).dump(), *kills, *deaths};
    std::vector<std::int64_t> honorChanged;
    std::optional<nlohmann::json> own = progress_.Transaction([&](ProgressTransaction& progress) {
        progress.AddReport(request.userId(), report, request.now);
        std::int64_t agreeing = progress.Agreeing(report.match, report.type, report.ranking);
        // A strict majority: two humans must both agree, three need 2 reports and four need 3,
        // because 2 * 2 > 4 is false. The caller's own report is added first so that it is part of
        // the count.
        if (agreeing * 2 > humanCount) honorChanged = PayAgreedRanking(progress, report, humans, *type, request.now);
        return progress.Payout(report.match, request.userId());
    });
    for (std::int64_t account : honorChanged) PostHonor(account, request.now);
    Answer answer = OwnAnswer(request);
    answer["reward"] = own ? *own : nlohmann::json{{"status", "pending"}};
    return answer;
}

std::vector<std::int64_t> GameService::PayAgreedRanking(ProgressTransaction& progress, const MatchReport& report,
                                                        const std::vector<std::int64_t>& humans, MatchType type,
                                                        std::int64_t now) {
    auto humanCount = std::count_if(humans.begin(), humans.end(), [](std::int64_t id) { return id != 0; });
    bool againstBots = type == MatchType::Casual && humanCount == 1;
    std::vector<std::int64_t> honorChanged;
    // Runs again for reports that arrive after the majority is reached. The payout test below
    // skips accounts already settled, so nobody is paid twice.
    for (std::size_t place = 1; place <= humans.size(); ++place) {
        std::int64_t account = humans[place - 1];
        if (account == 0 || progress.Payout(report.match, account)) continue;
        auto data = progress.CustomData(account);
        if (!data) continue;
        Reward reward = rules_->RewardFor(type, static_cast<std::int64_t>(place));
        // A ranked reward is the other side of the stake: no stake, no reward.
        if (type == MatchType::Ranked && !progress.HasStake(report.match, account)) reward = {};
        // Only matches recorded as paid count towards the cap. With a cap of 10, the tenth match
        // of the day is paid because nine came before it, and the eleventh gives nothing.
        if (againstBots && progress.BotMatchesPaidSince(account, DayStart(now)) >= rules_->casualBotMatchesPerDay) {
            reward = {};
        }
        auto add = [&](const char* key, std::int64_t amount) {
            // Skipping 0 avoids creating a key that the account does not have yet.
            if (amount != 0) SetInt(*data, key, IntValue(*data, key) + amount);
        };
        add("altin", reward.gold);
        add("elmas", reward.diamonds);
        add("honorPoint", reward.honor);
        add("wins", reward.wins);
        add("loses", reward.loses);
        add("stars", reward.stars);
        add("toplamMac", reward.matches);
        // Rank points never fall below 0, also when a stake took more than there was.
        SetInt(*data, "rutbePoint", IntValue(*data, "rutbePoint") + reward.rankPoints);
        if (reward.counts()) {
            // The figures come from the account's own report; a player who has not reported by the
            // time of payment adds 0.
            auto stats = progress.Report(report.match, account);
            add("kills", stats ? stats->kills : 0);
            add("deaths", stats ? stats->deaths : 0);
        }
        // HonorRank gets only the account id, so the new honour has to be stored before it is
        // asked. The rank is then written by a second store.
        progress.SetCustomData(account, *data);
        if (reward.honor != 0) {
            SetInt(*data, "toplamSiralama", progress.HonorRank(account));
            progress.SetCustomData(account, *data);
        }
        bool paidAny = reward.gold || reward.diamonds || reward.honor;
        // A payout is recorded even when the reward is empty, which settles the match for this
        // account. The rank name is taken from the points after the reward.
        progress.AddPayout(report.match, account, RewardRecord(reward, rules_->RankName(IntValue(*data, "rutbePoint"))),
                           againstBots && paidAny, now);
        if (reward.honor != 0) honorChanged.push_back(account);
    }
    return honorChanged;
}

GameService::Answer GameService::Buy(const ActionRequest& request) {
    auto id = Velmora::ParseInt64(request.Field("Offer"));
    const ShopOffer* offer = id ? rules_->Offer(*id) : nullptr;
    if (!offer) return Failure("Unknown offer");
    // The list key depends on what is sold; both lists hold ids in the same form.
    const char* list = offer->isCharacter ? "characters" : "haveItems";
    return Change(request, [&](ProgressTransaction&, nlohmann::json& data) -> std::string {
        // Ownership and balance are checked on the data loaded in this transaction, the same copy
        // the price is taken from.
        if (Owns(data, list, offer->target)) return "Already owned";
        std::int64_t balance = IntValue(data, offer->currency.c_str());
        if (balance < offer->price) return offer->currency == "elmas" ? "Not enough diamonds" : "Not enough gold";
        SetInt(data, offer->currency.c_str(), balance - offer->price);
        std::vector<std::int64_t> owned = IdList(data, list);
        owned.push_back(offer->target);
        // Writing the list anew also drops repeated and unreadable entries it may have held.
        data[list] = JoinIds(owned);
        return "";
    });
}

GameService::Answer GameService::Equip(const ActionRequest& request) { return Wear(request, true); }

GameService::Answer GameService::Unequip(const ActionRequest& request) { return Wear(request, false); }

GameService::Answer GameService::Wear(const ActionRequest& request, bool on) {
    auto item = Velmora::ParseInt64(request.Field("Item"));
    auto slot = item ? rules_->itemSlots.find(*item) : rules_->itemSlots.end();
    if (slot == rules_->itemSlots.end()) return Failure("Unknown item");
    return Change(request, [&](ProgressTransaction&, nlohmann::json& data) -> std::string {
        if (!Owns(data, "haveItems", *item)) return "Not owned";
        // An item of a type without a slot is owned but worn nowhere.
        if (slot->second.empty()) return "";
        const char* key = slot->second.c_str();
        // A slot holds one id, so putting an item on replaces the one worn before. Taking off
        // clears the slot only if it holds this very item; otherwise the call succeeds and changes
        // nothing.
        if (on) {
            SetInt(data, key, *item);
        } else if (IntValue(data, key) == *item) {
            SetInt(data, key, 0);
        }
        return "";
    });
}

GameService::Answer GameService::SelectCharacter(const ActionRequest& request) {
    auto character = Velmora::ParseInt64(request.Field("Character"));
    if (!character) return Failure("Invalid character");
    return Change(request, [&](ProgressTransaction&, nlohmann::json& data) -> std::string {
        // The rules keep no list of characters, so owning the id is the test that it can be
        // chosen.
        if (!Owns(data, "characters", *character)) return "Not owned";
        SetInt(data, "character", *character);
        return "";
    });
}

}  // namespace backend
