#pragma once
// Turn-based matches: participants with one round row each per round, scored in turn; a match
// is finished once every participant has scored every round. Thread-safe through the shared
// GameDatabase.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct MatchRoundRow {
    std::int64_t id = 0;
    int number = 0;  // from 1
    double score = 0;
    std::int64_t scoredAt = 0;  // Unix seconds; 0: not scored yet
};

struct MatchParticipant {
    std::int64_t id = 0;
    std::int64_t accountId = 0;
    nlohmann::json customData = nlohmann::json::object();
    std::vector<MatchRoundRow> rounds;
};

struct MatchData {
    std::int64_t id = 0;
    std::int64_t tournamentId = 0;
    std::int64_t creatorId = 0;
    std::string title;
    int rounds = 1;
    std::int64_t created = 0;
    std::int64_t expires = 0;     // 0: never
    std::int64_t finishedAt = 0;  // 0: not finished
    bool quick = false;
    nlohmann::json customData = nlohmann::json::object();
    std::vector<MatchParticipant> users;

    bool HasUser(std::int64_t accountId) const;
};

struct MatchQuery {
    std::int64_t participant = 0;
    std::int64_t tournamentId = 0;  // 0: any
    std::string title;              // contained in the title; empty: any
    bool activeOnly = false;        // unfinished and unexpired at `now`
    std::int64_t now = 0;
};

class MatchStore {
public:
    explicit MatchStore(GameDatabase& db);

    std::optional<MatchData> Find(std::int64_t id);
    std::vector<MatchData> List(const MatchQuery& query, std::int64_t limit, std::int64_t offset);
    std::int64_t Count(const MatchQuery& query);
    std::vector<MatchData> OfTournament(std::int64_t tournamentId);

    // Creates (id 0) or saves the match with its participants (new ones are added, the
    // custom data of known ones replaced) and drops `removed`; its id.
    std::int64_t Save(const MatchData& match, const std::vector<std::int64_t>& removed);
    // Scores the account's next round and finishes the match after the last one; false when
    // the account has no round left.
    bool Score(std::int64_t matchId, std::int64_t accountId, double score,
               const nlohmann::json& customData, std::int64_t now);
    void Delete(std::int64_t id);
    // Takes the account out of the unfinished matches of the tournament.
    void Leave(std::int64_t tournamentId, std::int64_t accountId);

    void DeleteAccount(std::int64_t accountId);

private:
    GameDatabase& db_;
};

}  // namespace backend
