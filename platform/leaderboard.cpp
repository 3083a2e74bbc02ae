/*
 * Posts leaderboard queries and reads the answers into score rows, a page count or a description.
 * LoadScores keeps its outcome in the board: it clears the old rows, marks the board as loading,
 * and lets ReadPage fill it when the answer arrives. The static loads hold no state and hand
 * everything to their callback. Id, scopes, user filter and range are copied into the form at the
 * call, so later changes affect only the next load.
 */
#include "platform/leaderboard.h"

#include <stdexcept>

#include "platform/protocol/json_text.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kLeaderboards = "leaderboards.php";

// The cast lets scoped enums be sent as decimal text: eLeaderboardInterval::Week becomes "2".
std::string Number(auto value) { return std::to_string(static_cast<int>(value)); }

}  // namespace

void Leaderboard::FromHashtable(const nlohmann::json& record) {
    // A member for which MemberText gives nothing leaves its field as it was; the range and scope
    // below are reset regardless.
    if (auto text = MemberText(record, "Id")) id = *text;
    if (auto text = MemberText(record, "Code")) code = *text;
    if (auto text = MemberText(record, "Title")) _title = *text;
    if (auto text = MemberText(record, "Description")) _description = *text;
    range = {0, 0};
    timeScope = TimeScope::AllTime;
}

eLeaderboardInterval Leaderboard::Interval() const {
    // The custom scope wins over `timeScope`: Month with TimeScope::Week still gives Month.
    if (customTimeScope == eLeaderboardTimeScope::Month) return eLeaderboardInterval::Month;
    if (customTimeScope != eLeaderboardTimeScope::None) return eLeaderboardInterval::Today;
    switch (timeScope) {
        case TimeScope::Week: return eLeaderboardInterval::Week;
        case TimeScope::AllTime: return eLeaderboardInterval::Total;
        case TimeScope::Today: break;
    }
    return eLeaderboardInterval::Today;
}

void Leaderboard::LoadScores(VelmoraManager& manager, std::function<void(bool)> done) {
    // Checked before the handshake, so a board without id and code raises std::invalid_argument
    // even when the manager is not ready.
    if (id.empty() && code.empty()) {
        throw std::invalid_argument(
            "You must specify the leaderboard's id or code to load the scores");
    }
    RequireInitialized(manager);
    // A second call leaves the running load and its rows untouched and is answered at once, before
    // this function returns.
    if (_loading) {
        if (done) done(false);
        return;
    }
    _maxRange = 0;
    _scores.clear();
    _loading = true;
    VelmoraForm form = ActionForm(manager, "highscore");
    // Both kinds of key travel in the same field, and the id is preferred when both are set.
    form.AddField("IdLeaderboard", id.empty() ? code : id);
    form.AddField("Interval", Number(Interval()));
    form.AddField("UserScope", Number(userScope));
    if (highestScorePerPlayer) form.AddField("GroupPlayer", "1");
    if (sumScoresPerPlayer) form.AddField("SumPlayer", "1");
    if (!_userIDs.empty()) {
        std::string joined;
        // The comma goes before each user but the first: "7" and "12" become "7,12".
        for (const std::string& user : _userIDs) joined += (joined.empty() ? "" : ",") + user;
        form.AddField("IdUsers", joined);
    }
    form.AddField("Page", std::to_string(range.from));
    if (range.count > 0) form.AddField("Limit", std::to_string(range.count));
    // shared_from_this needs a board already owned by a shared pointer and throws
    // std::bad_weak_ptr otherwise. The manager is captured by reference, so it must still exist
    // when the callback runs.
    Post(manager, kLeaderboards, form,
         [self = shared_from_this(), &manager, done = std::move(done)](const std::string& text,
                                                                       const std::string& error) {
             bool success = error.empty();
             if (success) {
                 auto answer = ParseJsonObject(text);
                 // Only an object with "total" is read as a page; without it the rows stay empty
                 // and the flag stays true.
                 if (answer && answer->contains("total") &&
                     !self->ReadPage(*answer, manager.localUser())) {
                     // ReadPage may fail after adding some rows, so its partial work is undone
                     // here.
                     self->_scores.clear();
                     self->_maxRange = 0;
                     self->_localUserScore.reset();
                     success = false;
                 }
             }
             // Cleared before the callback, so that `done` can start the next load from inside it.
             self->_loading = false;
             if (done) done(success);
         });
}

bool Leaderboard::ReadPage(const nlohmann::json& answer, const std::shared_ptr<Profile>& localUser) {
    // A missing "pages" counts as 0, while a negative or non-numeric one rejects the answer before
    // any row is added.
    auto pages = ParseInt64(MemberText(answer, "pages").value_or("0"));
    if (!pages || *pages < 0) return false;
    _maxRange = static_cast<unsigned>(*pages);
    for (const nlohmann::json& row : ResultsArray(answer)) {
        auto score = Score::FromRecord(NestedJson(row).value_or(nlohmann::json()));
        // One row that does not read fails the whole page, so ranks are not shown with gaps.
        if (!score) return false;
        _scores.push_back(std::move(*score));
    }
    // The local user's row is optional: its absence does not fail the page, but a present one that
    // does not read does.
    if (auto local = NestedMember(answer, "localScore"); local && local->is_object()) {
        auto score = Score::FromRecord(*local);
        if (!score) return false;
        // This row gets the profile object passed in, which LoadScores takes from the manager.
        score->user = localUser;
        _localUserScore = std::move(*score);
    }
    return true;
}

// `make` builds the caller's type, which is what allows Load to cast the board back to T. It runs
// only after a record with "Id" is found, so a failed load creates no board.
void Leaderboard::LoadDescription(
    VelmoraManager& manager, const std::string& id, Factory make,
    std::function<void(std::shared_ptr<Leaderboard>, const std::string&)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "load");
    form.AddField("IdLeaderboard", id);
    Post(manager, kLeaderboards, form,
         [make = std::move(make), done = std::move(done)](const std::string& text,
                                                          const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             std::shared_ptr<Leaderboard> board;
             std::string reason = result.text;
             // The description comes as the answer itself or inside "message".
             auto record = result.answer && result.answer->contains("Id")
                               ? result.answer
                               : ParseJsonObject(result.message.value_or(""));
             if (error.empty() && record && record->contains("Id")) {
                 board = make();
                 board->FromHashtable(*record);
                 // Cleared so that a found board is not delivered together with an error text.
                 reason.clear();
             } else if (reason.empty()) {
                 reason = "Leaderboard not found";
             }
             if (done) done(board, reason);
         });
}

void Leaderboard::LoadScoresByUser(
    VelmoraManager& manager, const std::string& leaderboardID, std::int64_t userId,
    const std::string& userName, eLeaderboardInterval interval, int limit,
    std::function<void(std::optional<Score>, int, const std::string&)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "highscore_account");
    // A positive id wins over the name: id 0 with "ann" sends only "Username", and id 5 with "ann"
    // sends only "Id".
    if (userId > 0) {
        form.AddField("Id", std::to_string(userId));
    } else if (!userName.empty()) {
        form.AddField("Username", userName);
    }
    form.AddField("IdLeaderboard", leaderboardID);
    form.AddField("Interval", Number(interval));
    form.AddField("Limit", std::to_string(limit));
    Post(manager, kLeaderboards, form,
         [done = std::move(done)](const std::string& text, const std::string& error) {
             std::optional<Score> score;
             int page = 1;
             auto answer = error.empty() ? ParseJsonObject(text) : std::nullopt;
             // "Score" at the top level marks the answer itself as the row; the page number is
             // read from the same object.
             if (answer && answer->contains("Score")) {
                 score = Score::FromRecord(*answer);
                 auto number = ParseInt64(MemberText(*answer, "Page").value_or("1"));
                 // The range test guards the narrowing to int: "0" or "2147483648" leaves the page
                 // at 1.
                 if (number && *number >= 1 && *number <= INT32_MAX) page = static_cast<int>(*number);
             }
             std::string reason = error;
             // A transport error takes precedence; the service's message is used only when no row
             // was read.
             if (!score && reason.empty() && answer) reason = MemberText(*answer, "message").value_or("");
             if (done) done(score, page, reason);
         });
}

void Leaderboard::LoadScoresByUser(
    VelmoraManager& manager, std::int64_t userId, eLeaderboardInterval interval,
    std::function<void(std::vector<Score>, const std::string&)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "highscore_account");
    form.AddField("Id", std::to_string(userId));
    form.AddField("Interval", Number(interval));
    Post(manager, kLeaderboards, form,
         [done = std::move(done)](const std::string& text, const std::string& error) {
             std::vector<Score> scores;
             std::string reason = error;
             // Parsing with exceptions off turns malformed text into a discarded value, which the
             // array test below rejects.
             nlohmann::json rows = error.empty() ? nlohmann::json::parse(text, nullptr, false)
                                                 : nlohmann::json();
             if (rows.is_array()) {
                 for (const nlohmann::json& row : rows) {
                     // Rows that do not read are skipped here and the rest still delivered, unlike
                     // in ReadPage.
                     if (auto score = Score::FromRecord(row)) scores.push_back(std::move(*score));
                 }
             } else if (reason.empty()) {
                 reason = MemberText(rows, "message").value_or("Unreadable answer");
             }
             if (done) done(std::move(scores), reason);
         });
}

}  // namespace Velmora
