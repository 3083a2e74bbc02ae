/*
 * Answers leaderboard requests by resolving the board, turning the request's options into a score
 * filter and wrapping the store's rows as JSON with each player's public record. Submitting a
 * score is the one action that may create a board; the others look up existing ones. Time
 * intervals are measured from the request's own time, so the page, the count and the player's own
 * rank in one answer use the same start.
 */
#include "backend/leaderboards_service.h"

#include <algorithm>

#include "backend/account_record.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::size_t kMaxUserFilter = 100;
// A friends-only board looks at this many friends at the most (each is one bound SQL value).
constexpr std::int64_t kMaxFriendsOnBoard = 5000;
// Pages reach this deep at the most: the cost of a page grows with its depth, and nobody
// pages through a board further by hand. Deeper pages are empty; totals stay true.
constexpr std::int64_t kMaxPageDepth = 10000;

// A missing field means the whole time, while a bad one gives nullopt so that callers can refuse
// it. The range check keeps the cast within the four intervals.
std::optional<Interval> ReadInterval(const ActionRequest& request) {
    if (!request.Has("Interval")) return Interval::Total;
    auto value = Velmora::ParseInt64(request.Field("Interval"));
    if (!value || *value < 0 || *value > 3) return std::nullopt;
    return static_cast<Interval>(*value);
}

nlohmann::ordered_json BoardRecord(const BoardInfo& board) {
    nlohmann::ordered_json record;
    record["Id"] = board.id;
    record["Code"] = board.code;
    record["Title"] = board.title;
    record["Description"] = board.description;
    return record;
}

}  // namespace

LeaderboardsService::LeaderboardsService(LeaderboardStore& boards, AccountStore& accounts,
                                         ContactStore& contacts)
    : boards_(boards), accounts_(accounts), contacts_(contacts) {}

// The handlers keep a pointer to this object, so it must outlive the service's use of them.
void LeaderboardsService::RegisterWith(PlatformService& service) {
    service.Register("leaderboards.php", "load", [this](const ActionRequest& r) { return Load(r); });
    service.Register("leaderboards.php", "highscore", [this](const ActionRequest& r) { return Highscore(r); });
    service.Register("leaderboards.php", "highscore_account",
                     [this](const ActionRequest& r) { return HighscoreAccount(r); });
    service.Register("leaderboards.php", "score", [this](const ActionRequest& r) { return Score(r); });
}

LeaderboardsService::Answer LeaderboardsService::Row(const BoardInfo& board, const ScoreRow& row) {
    Answer answer;
    answer["IdLeaderboard"] = std::to_string(board.id);
    answer["CodeLeaderboard"] = board.code;
    answer["Rank"] = row.rank;
    answer["Score"] = row.score;
    // Looks up the account for each row; a score whose account is not found still appears, with an
    // empty record.
    auto account = accounts_.Find(row.account);
    answer["User"] = account ? RecordText(PublicRecord(*account)) : "{}";
    return answer;
}

LeaderboardsService::Answer LeaderboardsService::Load(const ActionRequest& request) {
    auto board = boards_.Resolve(request.Field("IdLeaderboard"), false);
    if (!board) return Failure("Leaderboard not found");
    return Success(RecordText(BoardRecord(*board)));
}

LeaderboardsService::Answer LeaderboardsService::Highscore(const ActionRequest& request) {
    auto page = ReadPage(request);
    auto interval = ReadInterval(request);
    if (!page || !interval) return Failure("Invalid page or interval");
    auto board = boards_.Resolve(request.Field("IdLeaderboard"), false);
    // An unknown board reads as an empty one, as a board may not exist until its first score.
    if (!board) return PagedList(nlohmann::ordered_json::array(), 0, page->limit);

    ScoreFilter filter{board->id, IntervalStart(*interval, request.now), {}};
    if (request.Has("IdUsers") && !request.Field("IdUsers").empty()) {
        std::string list = request.Field("IdUsers");
        // For "7,12" the pieces start at 0 and 2. The missing second comma is clamped to the
        // length, 4, so the next start is 5 and the loop ends. One bad id, or a 101st, refuses the
        // whole request.
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t comma = std::min(list.find(',', start), list.size());
            auto id = Velmora::ParseInt64(std::string_view(list).substr(start, comma - start));
            if (!id || filter.accounts.size() >= kMaxUserFilter) return Failure("Invalid user filter");
            filter.accounts.push_back(*id);
            start = comma + 1;
        }
    }
    // A friends-only board holds the player's own scores and its friends'.
    if (request.Field("UserScope") == "1") {
        // Replaces any list from IdUsers.
        filter.accounts = contacts_.List(request.userId(), ContactState::Friend, kMaxFriendsOnBoard, 0);
        // Also keeps the list from being empty for a player without friends, which would mean
        // everybody.
        filter.accounts.push_back(request.userId());
    }
    // The sum wins when both options are set.
    Grouping grouping = request.Field("SumPlayer") == "1"     ? Grouping::SumPerPlayer
                        : request.Field("GroupPlayer") == "1" ? Grouping::BestPerPlayer
                                                              : Grouping::Rows;
    Answer rows = Answer::array();
    if (page->offset() < kMaxPageDepth) {
        // The limit is cut at the depth bound: offset 9990 with limit 50 asks for 10 rows.
        for (const ScoreRow& row : boards_.Page(filter, grouping, std::min(page->limit, kMaxPageDepth - page->offset()),
                                                page->offset())) {
            rows.push_back(Row(*board, row));
        }
    }
    // The count uses the full filter and not the depth bound.
    Answer answer = PagedList(std::move(rows), boards_.Count(filter, grouping), page->limit);
    // The player's own standing is added even when it is not on this page, and is left out when
    // there is no score in the filter.
    if (request.userId() > 0) {
        if (auto own = boards_.Standing(filter, grouping, request.userId())) {
            answer["localScore"] = {{"Rank", own->rank}, {"Score", own->score}};
        }
    }
    return answer;
}

LeaderboardsService::Answer LeaderboardsService::HighscoreAccount(const ActionRequest& request) {
    auto interval = ReadInterval(request);
    if (!interval) return Failure("Invalid interval");
    std::optional<Account> account;
    // A positive Id decides alone: if it finds nobody, the name is not tried.
    if (auto id = Velmora::ParseInt64(request.Field("Id")); id && *id > 0) {
        account = accounts_.Find(*id);
    } else if (request.Has("Username")) {
        account = accounts_.FindByName(request.Field("Username"));
        // A guest can be found by name only by itself; others get the same answer as for an
        // unknown name.
        if (account && account->guest && account->id != request.userId()) account.reset();
    }
    if (!account) return Failure("User not found");
    std::int64_t since = IntervalStart(*interval, request.now);

    if (!request.Has("IdLeaderboard")) {
        // Every board the player has a score on.
        Answer rows = Answer::array();
        for (const BoardInfo& board : boards_.Boards()) {
            // The empty account list ranks the player among everybody on the board, not among its
            // own scores.
            if (auto own = boards_.Standing({board.id, since, {}}, Grouping::Rows, account->id)) {
                rows.push_back(Row(board, *own));
            }
        }
        return rows;
    }
    auto board = boards_.Resolve(request.Field("IdLeaderboard"), false);
    if (!board) return Failure("Leaderboard not found");
    auto own = boards_.Standing({board->id, since, {}}, Grouping::Rows, account->id);
    if (!own) return Failure("No score");
    std::int64_t limit = 10;
    if (auto value = Velmora::ParseInt64(request.Field("Limit")); value && *value > 0) limit = *value;
    Answer answer = Row(*board, *own);
    // With a limit of 10, rank 10 is on page 1 and rank 11 on page 2. Tied scores share a rank, so
    // this is the page where that rank begins.
    answer["Page"] = (own->rank - 1) / limit + 1;
    return answer;
}

LeaderboardsService::Answer LeaderboardsService::Score(const ActionRequest& request) {
    // A user id whose account can no longer be found is treated as not logged in.
    auto account = request.userId() > 0 ? accounts_.Find(request.userId()) : std::nullopt;
    if (!account) return Failure("Not logged in");
    // A score is the logged-in player's own.
    if (request.Has("Username") && request.Field("Username") != account->userName) {
        return Failure("Not your account");
    }
    auto value = Velmora::ParseNumber(request.Field("Score"));
    if (!value) return Failure("Invalid score");
    // Comes after the score is parsed, so an invalid score creates no board.
    auto board = boards_.Resolve(request.Field("IdLeaderboard"), true);
    if (!board) return Failure("Leaderboard not found");
    // Compares the resolved code, so naming such a board by its id is refused as well.
    if (std::find(serviceBoards.begin(), serviceBoards.end(), board->code) != serviceBoards.end()) {
        return Failure("This leaderboard is kept by the service");
    }
    boards_.AddScore(board->id, account->id, *value, request.now);
    return Success("");
}

}  // namespace backend
