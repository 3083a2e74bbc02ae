#pragma once
// Tournaments: an owner's titled group of matches (the matches name their tournament). A
// tournament is finished once it has matches and all of them are. Thread-safe through the
// shared GameDatabase.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/custom_data_filter.h"
#include "backend/game_database.h"

namespace backend {

struct TournamentData {
    std::int64_t id = 0;
    std::int64_t ownerId = 0;
    std::string title;
    std::int64_t created = 0;
    std::int64_t finishedAt = 0;  // the last match's end; 0: not finished
    nlohmann::json customData = nlohmann::json::object();
};

class TournamentStore {
public:
    explicit TournamentStore(GameDatabase& db);

    std::optional<TournamentData> Find(std::int64_t id);
    std::vector<TournamentData> List(bool finished, const std::vector<CustomDataFilter>& filters,
                                     std::int64_t limit, std::int64_t offset);
    std::int64_t Count(bool finished, const std::vector<CustomDataFilter>& filters);
    // Creates (id 0) or saves title and custom data; its id.
    std::int64_t Save(const TournamentData& tournament);
    void Delete(std::int64_t id);

private:
    GameDatabase& db_;
};

}  // namespace backend
