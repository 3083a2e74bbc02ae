/*
 * Reads leaderboard rows into scores and reports scores to the service. FromRecord goes through
 * the tolerant text helpers but rejects the whole row when a present number is unreadable.
 * Reporting from an object formats its value and passes it with the board and user name to the
 * static overload, which builds and posts the form.
 */
#include "platform/score.h"

#include <fmt/format.h>

#include "platform/protocol/json_text.h"
#include "platform/velmora_manager.h"

namespace Velmora {

Score::Score(std::string leaderboardID, double value, std::shared_ptr<Profile> user)
    : leaderboardID(std::move(leaderboardID)), user(std::move(user)), value_(value) {}

std::optional<Score> Score::FromRecord(const nlohmann::json& row) {
    if (!row.is_object()) return std::nullopt;
    Score score;
    score.leaderboardID = MemberText(row, "IdLeaderboard").value_or("");
    score.leaderboardCode = MemberText(row, "CodeLeaderboard").value_or("");
    if (auto text = MemberText(row, "Rank")) {
        auto rank = ParseInt64(*text);
        // The range is checked on the 64-bit value, because narrowing first would turn an
        // oversized rank into a plausible wrong one.
        if (!rank || *rank < INT32_MIN || *rank > INT32_MAX) return std::nullopt;
        score.rank = static_cast<int>(*rank);
    }
    if (auto text = MemberText(row, "Score")) {
        auto value = ParseNumber(*text);
        if (!value) return std::nullopt;
        score.value_ = *value;
    }
    // Unlike a bad rank or score, an unreadable user does not reject the row; `user` just stays
    // null.
    if (auto record = NestedMember(row, "User"); record && record->is_object()) {
        score.user = std::make_shared<Profile>();
        score.user->FromHashtable(*record);
    }
    return score;
}

// fmt writes the shortest text that reads back as the same double, so the fraction that value()
// cuts off is kept.
std::string Score::formattedValue() const { return fmt::format("{}", value_); }

void Score::ReportScore(VelmoraManager& manager, ResultCallback done) const {
    ReportScore(manager, formattedValue(), leaderboardID, user ? user->userName() : "",
                std::move(done));
}

void Score::ReportScore(VelmoraManager& manager, const std::string& value,
                        const std::string& leaderboardID, const std::string& userName,
                        ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "score");
    // A score without a user arrives here with an empty name, and the field is then left out
    // rather than sent blank.
    if (!userName.empty()) form.AddField("Username", userName);
    form.AddField("IdLeaderboard", leaderboardID);
    form.AddField("Score", value);
    PostForResult(manager, "leaderboards.php", form, std::move(done));
}

}  // namespace Velmora
