#pragma once
// One row of a leaderboard: who scored what, and at which rank.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/platform_request.h"
#include "platform/profile.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {

class VelmoraManager;

class Score {
  public:
    // `date` starts at the time the score is made.
    Score() = default;
    Score(std::string leaderboardID, double value, std::shared_ptr<Profile> user = {});

    // A row of an answer: "IdLeaderboard", "CodeLeaderboard", "Rank", "Score" and "User" (a user
    // record, as an object or as JSON text). nullopt when "Rank" or "Score" is present but no
    // number.
    static std::optional<Score> FromRecord(const nlohmann::json& row);

    std::int64_t value() const { return static_cast<std::int64_t>(value_); }
    float valueFloat() const { return static_cast<float>(value_); }
    double valueDouble() const { return value_; }
    void setValue(double value) { value_ = value; }
    std::string formattedValue() const;
    // The user's id as text; empty without a user.
    std::string userID() const { return user ? user->id() : std::string(); }

    // Reports this score ("leaderboards.php" "score"), under the user's name when there is one.
    void ReportScore(VelmoraManager& manager, ResultCallback done) const;
    // The value as text, e.g. "1234" or "12.5".
    static void ReportScore(VelmoraManager& manager, const std::string& value,
                            const std::string& leaderboardID, const std::string& userName,
                            ResultCallback done);

    std::string leaderboardID;
    std::string leaderboardCode;
    int rank = 0;
    Ticks date = UtcNowTicks();
    std::shared_ptr<Profile> user;

  private:
    double value_ = 0;
};

}  // namespace Velmora
