/*
 * Connects three web actions to the achievement store: listing, reporting progress and resetting.
 * Each handler first turns away a request whose user id is 0, then passes that id to the store, so
 * no account id is read from the request fields. The handlers hold the store by reference, so it
 * must live as long as the service can call them.
 */
#include "backend/achievements_service.h"

#include <algorithm>

#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {

void RegisterAchievements(PlatformService& service, AchievementStore& achievements) {
    service.Register("achievements.php", "load", [&](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        for (const AchievementRow& row : achievements.ForAccount(request.userId())) {
            nlohmann::ordered_json record;
            // The id goes out as a string, while progress and finished stay numbers.
            record["Id"] = std::to_string(row.id);
            record["Title"] = row.title;
            record["Description"] = row.description;
            record["Progress"] = row.progress;
            record["Finished"] = row.finished;
            results.push_back(std::move(record));
        }
        return WholeList(std::move(results));
    });
    service.Register("achievements.php", "progress", [&](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        auto id = Velmora::ParseInt64(request.Field("IdAchievement"));
        auto progress = Velmora::ParseInt64(request.Field("Progress"));
        if (!id || !progress) return Failure("Invalid request");
        // Clamping happens in 64 bits before the narrowing cast. 4294967297 becomes 100 here,
        // whereas casting first would wrap it to 1. Negative values become 0.
        int percent = static_cast<int>(std::clamp<std::int64_t>(*progress, 0, 100));
        if (!achievements.SetProgress(request.userId(), *id, percent)) return Failure("Unknown achievement");
        return Success();
    });
    service.Register("achievements.php", "reset", [&](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        achievements.Reset(request.userId());
        return Success();
    });
}

}  // namespace backend
