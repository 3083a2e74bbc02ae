#pragma once
// The game's progress records in SQLite: ranked stakes, match reports and the rewards paid,
// each once per match key and account, and the accounts' custom data they change. All of one
// action's reads and writes run in one transaction, so two requests never pay twice.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct MatchReport {
    std::string match;
    std::string type;     // "casual" or "mm"
    std::string ranking;  // the ordered names as JSON text
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
};

// A ranked stake: the match and the rank points it took.
struct PlacedStake {
    std::string match;
    std::int64_t taken = 0;
};

// The progress tables as one transaction sees them.
class ProgressTransaction {
public:
    explicit ProgressTransaction(Database& db) : db_(db) {}

    // The account's custom data; nullopt when there is no such account.
    std::optional<nlohmann::json> CustomData(std::int64_t account);
    void SetCustomData(std::int64_t account, const nlohmann::json& data);

    // False when the account has staked on the match already.
    bool AddStake(const std::string& match, std::int64_t account, std::int64_t now, std::int64_t taken);
    // The account's stakes made before `before` on matches that nobody reported.
    std::vector<PlacedStake> UnreportedStakes(std::int64_t account, std::int64_t before);
    void RemoveStake(const std::string& match, std::int64_t account);
    // 1 + the number of accounts with more honour points.
    std::int64_t HonorRank(std::int64_t account);
    bool HasStake(const std::string& match, std::int64_t account);

    // Keeps the account's first report of a match; later ones are ignored.
    void AddReport(std::int64_t account, const MatchReport& report, std::int64_t now);
    std::optional<MatchReport> Report(const std::string& match, std::int64_t account);
    // Reports of the match that give this type and ranking.
    std::int64_t Agreeing(const std::string& match, const std::string& type, const std::string& ranking);

    // The reward paid to the account for the match; nullopt when none was.
    std::optional<nlohmann::json> Payout(const std::string& match, std::int64_t account);
    void AddPayout(const std::string& match, std::int64_t account, const nlohmann::json& reward,
                   bool againstBots, std::int64_t now);
    // Paid matches against bots alone since `since` (Unix seconds).
    std::int64_t BotMatchesPaidSince(std::int64_t account, std::int64_t since);

private:
    Database& db_;
};

class ProgressStore {
public:
    explicit ProgressStore(GameDatabase& db);

    // Runs `work(ProgressTransaction&)` in one transaction and returns its result.
    template <class Work>
    auto Transaction(Work&& work) {
        return db_.InTransaction([&](Database& db) {
            ProgressTransaction transaction(db);
            return std::forward<Work>(work)(transaction);
        });
    }

    void DeleteAccount(std::int64_t account);

private:
    GameDatabase& db_;
};

}  // namespace backend
