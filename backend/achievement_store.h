#pragma once
// Achievements: the operator's definitions and each account's progress in percent, with how
// many times it reached 100. Thread-safe through the shared GameDatabase.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct AchievementRow {
    std::int64_t id = 0;
    std::string title;
    std::string description;
    int progress = 0;  // the account's percent
    int finished = 0;  // times completed
};

class AchievementStore {
public:
    explicit AchievementStore(GameDatabase& db);

    // A new definition; its id.
    std::int64_t Add(const std::string& title, const std::string& description);
    // Every definition with the account's progress, by id.
    std::vector<AchievementRow> ForAccount(std::int64_t accountId);
    // Sets the account's progress (0 to 100); reaching 100 from below counts a completion.
    // False when there is no such achievement.
    bool SetProgress(std::int64_t accountId, std::int64_t achievementId, int progress);
    void Reset(std::int64_t accountId);

    void DeleteAccount(std::int64_t accountId) { Reset(accountId); }

private:
    GameDatabase& db_;
};

}  // namespace backend
