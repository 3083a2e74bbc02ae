/*
 * Answers the match and tournament actions: it reads the form fields, checks them and the caller's
 * rights, and then calls the stores. RegisterMatches puts one sign-in check in front of the
 * handlers, so they can take request.userId() to be nonzero. Refusals for bad input or missing
 * rights come before the first write. The save and score handlers read the stored record back for
 * their answer, so replies carry the ids and round rows the store made.
 */
#include "backend/match_service.h"

#include <cmath>
#include <cstdlib>

#include "backend/account_record.h"
#include "backend/custom_data_filter.h"
#include "backend/match_forms.h"
#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Shared by SaveMatch and ScoreMatch, so both refuse a finished match with the same text.
constexpr const char* kFinished = "This Match is already finished";
constexpr const char* kCannotScore = "Cannot send score to this Match or it has been already sent";

using Answer = nlohmann::ordered_json;

// Builds the JSON of one match. The ordered JSON type keeps the fields in the order they are
// assigned here. Each participant costs an account lookup for its "User" field.
Answer MatchRecord(const MatchData& match, AccountStore& accounts) {
    Answer record;
    record["Id"] = match.id;
    record["IdTournament"] = match.tournamentId;
    record["Title"] = match.title;
    record["Rounds"] = match.rounds;
    record["DateCreation"] = DateText(match.created);
    // A time of 0 stands for no expiry, so the field is left out instead of showing the start of
    // 1970.
    if (match.expires != 0) record["DateExpire"] = DateText(match.expires);
    record["CustomData"] = match.customData;
    record["Finished"] = match.finishedAt != 0 ? 1 : 0;
    Answer users = Answer::array();
    for (const MatchParticipant& user : match.users) {
        Answer entry;
        entry["Id"] = user.id;
        entry["IdMatch"] = match.id;
        entry["IdAccount"] = user.accountId;
        entry["CustomData"] = user.customData;
        double score = 0;
        std::int64_t scoredAt = 0;
        Answer rounds = Answer::array();
        for (const MatchRoundRow& round : user.rounds) {
            // When a match is shortened, rows that already have a score stay in the store.
            // Skipping them keeps them out of both the list and the total.
            if (round.number > match.rounds) continue;
            Answer row;
            row["Id"] = round.id;
            row["IdMatchAccount"] = user.id;
            row["Score"] = round.score;
            // Only scored rounds count. With scores 3 and 4.5 made at times 100 and 200 and a
            // third round open, the participant gets Score 7.5 and the date of 200, while the open
            // round is still listed, without a DateScore.
            if (round.scoredAt != 0) {
                row["DateScore"] = DateText(round.scoredAt);
                score += round.score;
                scoredAt = std::max(scoredAt, round.scoredAt);
            }
            rounds.push_back(std::move(row));
        }
        entry["Score"] = score;
        if (scoredAt != 0) entry["DateScore"] = DateText(scoredAt);
        entry["User"] = PublicRecordOf(accounts, user.accountId);
        entry["Rounds"] = std::move(rounds);
        users.push_back(std::move(entry));
    }
    record["Users"] = std::move(users);
    return record;
}

// Lists pass withMatches as false, which spares reading every match, participant and round of each
// tournament on the page.
Answer TournamentRecord(const TournamentData& tournament, const MatchStores& stores, bool withMatches) {
    Answer record;
    record["Id"] = tournament.id;
    record["IdOwner"] = tournament.ownerId;
    record["Title"] = tournament.title;
    record["DateCreation"] = DateText(tournament.created);
    if (tournament.finishedAt != 0) record["DateFinished"] = DateText(tournament.finishedAt);
    record["CustomData"] = tournament.customData;
    record["Owner"] = PublicRecordOf(stores.accounts, tournament.ownerId);
    record["Finished"] = tournament.finishedAt != 0 ? 1 : 0;
    if (withMatches) {
        Answer matches = Answer::array();
        for (const MatchData& match : stores.matches.OfTournament(tournament.id)) {
            matches.push_back(MatchRecord(match, stores.accounts));
        }
        record["Matches"] = std::move(matches);
    }
    return record;
}

// Reads the match again by id instead of using the caller's copy, because the store assigns the
// row ids, adds round rows and may set the finish time.
Answer MatchAnswer(std::int64_t id, const MatchStores& stores) {
    auto match = stores.matches.Find(id);
    return match ? Success(RecordText(MatchRecord(*match, stores.accounts))) : Failure("No such match");
}

// Stops at the first unknown account. An empty list passes, so callers check the number of users
// separately.
bool AccountsExist(const std::vector<MatchParticipant>& users, AccountStore& accounts) {
    for (const MatchParticipant& user : users) {
        if (!accounts.Find(user.accountId)) return false;
    }
    return true;
}

// Who may change or delete the match: its creator, a participant (for changes) or the owner
// of its tournament.
bool MayChange(const MatchData& match, std::int64_t me, const MatchStores& stores, bool participantsToo) {
    // The match itself settles these cases, so the tournament is looked up only for someone who is
    // neither.
    if (match.creatorId == me || (participantsToo && match.HasUser(me))) return true;
    if (match.tournamentId == 0) return false;
    auto tournament = stores.tournaments.Find(match.tournamentId);
    // A tournament that can't be found gives nobody rights.
    return tournament && tournament->ownerId == me;
}

// Creates a match when Id is 0 and otherwise edits the stored one. Title, rounds and expiry are
// replaced as a whole: an edit that leaves out Rounds or DateExpire sets one round or no expiry.
// Participants are merged instead, so those not sent again stay unless they are in DeleteUsers.
Answer SaveMatch(const ActionRequest& request, const MatchStores& stores) {
    std::int64_t me = request.userId();
    auto id = IdField(request, "Id");
    auto tournamentId = IdField(request, "IdTournament");
    auto rounds = Velmora::ParseInt64(request.Field("Rounds").empty() ? "1" : request.Field("Rounds"));
    std::string expires = request.Field("DateExpire");
    // Empty text becomes 0, meaning no expiry. An empty optional is left to mean a date that can't
    // be read, which is refused below.
    auto expireAt = expires.empty() ? std::optional<std::int64_t>(0) : ParseDateText(expires);
    auto data = TableField(request, "CustomData");
    auto users = ParseParticipants(request.Field("Users"));
    auto removed = ParseIdArray(request.Field("DeleteUsers"));
    std::string title = request.Field("Title");
    // The optionals must be tested before they are dereferenced here and below. The range test on
    // rounds also makes the later cast to int lossless.
    if (!id || !tournamentId || !rounds || *rounds < 1 || *rounds > kMaxRounds || !expireAt || !data ||
        !users || !removed || title.size() > kMaxTitleLength) {
        return Failure("Invalid request");
    }
    if (!AccountsExist(*users, stores.accounts)) return Failure("Unknown user");
    MatchData match;
    if (*id != 0) {
        auto stored = stores.matches.Find(*id);
        if (!stored) return Failure("No such match");
        if (!MayChange(*stored, me, stores, true)) return Failure("You may not change this match");
        if (stored->finishedAt != 0) return Failure(kFinished);
        // Starting from the stored record keeps its creator, creation time and quick flag, which
        // the request can't set.
        match = std::move(*stored);
    } else {
        match.creatorId = me;
        match.created = request.now;
    }
    // Moving a match into or out of a tournament is its owner's call.
    for (std::int64_t touched : {match.tournamentId, *tournamentId}) {
        // The loop visits the old and the new tournament. Moving from 5 to 7 needs ownership of
        // both, and moving from 0 to 7 only of 7. If the tournament stays the same, both passes
        // are skipped, so participants can edit a tournament match they don't own.
        if (*tournamentId == match.tournamentId || touched == 0) continue;
        auto tournament = stores.tournaments.Find(touched);
        if (!tournament || tournament->ownerId != me) return Failure("You do not own this tournament");
    }
    // Works out how many users the match will have after the save. With A and B stored, B and C
    // sent and A removed, the first loop adds 0 and the second adds B and C, giving 2.
    std::size_t remaining = 0;
    for (const MatchParticipant& user : match.users) {
        bool gone = std::find(removed->begin(), removed->end(), user.accountId) != removed->end();
        bool resent = std::any_of(users->begin(), users->end(),
                                  [&](const MatchParticipant& u) { return u.accountId == user.accountId; });
        // Resent users are left to the next loop, or they would be counted twice.
        remaining += !gone && !resent;
    }
    for (const MatchParticipant& user : *users) {
        remaining += std::find(removed->begin(), removed->end(), user.accountId) == removed->end();
    }
    if (remaining < 2) return Failure("A match requires at least 2 users");
    match.tournamentId = *tournamentId;
    match.title = title;
    match.rounds = static_cast<int>(*rounds);
    match.expires = *expireAt;
    match.customData = std::move(*data);
    // Only the sent users go to Save, which leaves other stored participants alone. The count
    // above needs the old list, so it has to come before this line.
    match.users = std::move(*users);
    return MatchAnswer(stores.matches.Save(match, *removed), stores);
}

// Enters the caller's score for their next open round. The request names no round; the store picks
// it.
Answer ScoreMatch(const ActionRequest& request, const MatchStores& stores) {
    std::int64_t me = request.userId();
    auto id = IdField(request, "Id");
    std::string text = request.Field("Score");
    char* end = nullptr;
    double score = std::strtod(text.c_str(), &end);
    auto data = TableField(request, "CustomData");
    // The end pointer must reach the end of the text, so "12abc" is refused. Empty text needs its
    // own test, since there the pointer is already at the end. The finite test refuses "nan",
    // "inf" and overflowing input such as "1e999".
    if (!id || text.empty() || end != text.c_str() + text.size() || !std::isfinite(score) || !data) {
        return Failure("Invalid request");
    }
    auto match = stores.matches.Find(*id);
    // A match that doesn't exist and one the caller doesn't play in get the same answer.
    if (!match || !match->HasUser(me)) return Failure(kCannotScore);
    if (match->finishedAt != 0) return Failure(kFinished);
    // The store checks again inside its transaction, as the match may have changed since it was
    // read. False also means that the caller has no open round left.
    if (!stores.matches.Score(*id, me, score, *data, request.now)) return Failure(kCannotScore);
    return MatchAnswer(*id, stores);
}

// Starts a match between the caller and one random account. The optional CustomData filters and
// the Friends flag narrow the choice.
Answer QuickMatch(const ActionRequest& request, const MatchStores& stores) {
    std::int64_t me = request.userId();
    std::string error;
    std::vector<CustomDataFilter> filters;
    if (!request.Field("CustomData").empty()) {
        auto parsed = ParseFilters(request.Field("CustomData"), error);
        if (!parsed) return Failure(error);
        filters = std::move(*parsed);
    }
    // The caller is excluded first, so nobody is drawn as their own opponent.
    SqlWhere where;
    where.And("id <> ?", {me});
    if (request.Field("Friends") == "1") {
        where.And("id IN (SELECT other_id FROM contacts WHERE owner_id = ? AND state = ?)",
                  {me, static_cast<std::int64_t>(ContactState::Friend)});
    }
    AddFilters(where, "custom_data", filters);
    // The SQL text and the bound values come from the same SqlWhere, which keeps the placeholders
    // and values in step.
    auto found = stores.accounts.Query("SELECT id FROM accounts" + where.Sql() + " ORDER BY RANDOM() LIMIT 1",
                                       [&](Statement& select) { where.Bind(select); });
    if (found.empty()) return Failure("No opponent found");
    MatchData match;
    match.creatorId = me;
    match.created = request.now;
    match.title = "Quick match";
    match.quick = true;
    // The zeros are row ids, which the store assigns on insert. The round count keeps its default
    // of 1 and the expiry its 0, so a quick match has one round and doesn't expire.
    match.users = {{0, me, nlohmann::json::object(), {}}, {0, found.front().id, nlohmann::json::object(), {}}};
    return MatchAnswer(stores.matches.Save(match, {}), stores);
}

// Creates a tournament when Id is 0 and otherwise updates the caller's own. Matches sent along are
// added to it.
Answer SaveTournament(const ActionRequest& request, const MatchStores& stores) {
    std::int64_t me = request.userId();
    auto id = IdField(request, "Id");
    auto data = TableField(request, "CustomData");
    std::string title = request.Field("Title");
    // This text answers a bad Id, CustomData or title; ParseMatchList sets its own when the match
    // list is at fault.
    std::string error = "Invalid request";
    auto matches = ParseMatchList(request.Field("Matches"), error);
    if (!id || !data || title.size() > kMaxTitleLength || !matches) return Failure(error);
    TournamentData tournament{*id, me, title, request.now, 0, std::move(*data)};
    if (*id != 0) {
        auto stored = stores.tournaments.Find(*id);
        if (!stored) return Failure("No such tournament");
        if (stored->ownerId != me) return Failure("Only the owner may change this tournament");
        // The request time was filled in above for a new tournament, so an existing one gets its
        // creation time back.
        tournament.created = stored->created;
    }
    // Entries with an id are stored already and are changed through match_save, so only new ones
    // go on from here.
    std::erase_if(*matches, [](const MatchData& match) { return match.id != 0; });
    // All new matches are checked before anything is saved, so an unknown user in the last one
    // leaves the tournament and the other matches unwritten.
    for (const MatchData& match : *matches) {
        if (match.users.size() < 2) return Failure("A match requires at least 2 users");
        if (!AccountsExist(match.users, stores.accounts)) return Failure("Unknown user");
    }
    std::int64_t saved = stores.tournaments.Save(tournament);
    // The matches need the tournament's id, which for a new tournament exists only after the save
    // above.
    for (MatchData& match : *matches) {
        match.tournamentId = saved;
        match.creatorId = me;
        match.created = request.now;
        stores.matches.Save(match, {});
    }
    auto stored = stores.tournaments.Find(saved);
    return stored ? Success(RecordText(TournamentRecord(*stored, stores, true))) : Failure("No such tournament");
}

// Lists either the finished or the unfinished tournaments, depending on whether Finished is "1".
Answer ListTournaments(const ActionRequest& request, const MatchStores& stores) {
    std::string error;
    std::vector<CustomDataFilter> filters;
    if (!request.Field("CustomData").empty()) {
        auto parsed = ParseFilters(request.Field("CustomData"), error);
        if (!parsed) return Failure(error);
        filters = std::move(*parsed);
    }
    auto page = ReadPage(request, 50, 100);
    if (!page) return Failure("Invalid page");
    bool finished = request.Field("Finished") == "1";
    Answer results = Answer::array();
    for (const TournamentData& tournament : stores.tournaments.List(finished, filters, page->limit, page->offset())) {
        results.push_back(TournamentRecord(tournament, stores, false));
    }
    // The count takes the same flag and filters as the list, so the total fits the pages.
    return PagedList(std::move(results), stores.tournaments.Count(finished, filters), page->limit);
}

}  // namespace

// The stores are held by reference, and the registered handlers keep using them after this call,
// so they must outlive the service.
void RegisterMatches(PlatformService& service, MatchStores stores) {
    // Handlers are plain function pointers, so the lambdas passed in below can't capture anything
    // and must get the stores as an argument.
    auto add = [&](const char* action, Answer (*handler)(const ActionRequest&, const MatchStores&)) {
        service.Register("match.php", action, [stores, handler](const ActionRequest& request) {
            return request.userId() == 0 ? NotLoggedIn() : handler(request, stores);
        });
    };
    add("match_list", [](const ActionRequest& request, const MatchStores& stores) {
        auto tournamentId = IdField(request, "IdTournament");
        auto page = ReadPage(request, 50, 100);
        if (!tournamentId || !page) return Failure("Invalid request");
        // The participant is the caller, not a request field, so a player can't list someone
        // else's matches.
        MatchQuery query{request.userId(), *tournamentId, request.Field("Title"),
                         request.Field("Active") == "1", request.now};
        Answer results = Answer::array();
        for (const MatchData& match : stores.matches.List(query, page->limit, page->offset())) {
            results.push_back(MatchRecord(match, stores.accounts));
        }
        return PagedList(std::move(results), stores.matches.Count(query), page->limit);
    });
    add("match_load", [](const ActionRequest& request, const MatchStores& stores) {
        auto id = IdField(request, "Id");
        auto match = id ? stores.matches.Find(*id) : std::nullopt;
        // Tournament matches are public; others only to their players and creator.
        if (!match || (match->tournamentId == 0 && !MayChange(*match, request.userId(), stores, true))) {
            // A bad id, an unknown match and one the caller may not see give the same answer, so
            // the reply doesn't reveal that a private match exists.
            return Failure("No such match");
        }
        return Success(RecordText(MatchRecord(*match, stores.accounts)));
    });
    add("match_save", SaveMatch);
    add("match_score", ScoreMatch);
    add("match_quick", QuickMatch);
    add("match_delete", [](const ActionRequest& request, const MatchStores& stores) {
        auto id = IdField(request, "Id");
        auto match = id ? stores.matches.Find(*id) : std::nullopt;
        if (!match) return Failure("No such match");
        // The false leaves out plain participants, who may edit a match but not delete it.
        if (!MayChange(*match, request.userId(), stores, false)) return Failure("You may not delete this match");
        stores.matches.Delete(match->id);
        return Success();
    });
    add("tournament_list", ListTournaments);
    add("tournament_load", [](const ActionRequest& request, const MatchStores& stores) {
        auto id = IdField(request, "Id");
        auto tournament = id ? stores.tournaments.Find(*id) : std::nullopt;
        if (!tournament) return Failure("No such tournament");
        return Success(RecordText(TournamentRecord(*tournament, stores, true)));
    });
    add("tournament_save", SaveTournament);
    add("tournament_delete", [](const ActionRequest& request, const MatchStores& stores) {
        auto id = IdField(request, "Id");
        auto tournament = id ? stores.tournaments.Find(*id) : std::nullopt;
        if (!tournament) return Failure("No such tournament");
        if (tournament->ownerId != request.userId()) return Failure("Only the owner may delete this tournament");
        // The matches go first. If one delete fails, the tournament is still there and the action
        // can be repeated.
        for (const MatchData& match : stores.matches.OfTournament(tournament->id)) stores.matches.Delete(match.id);
        stores.tournaments.Delete(tournament->id);
        return Success();
    });
    add("tournament_leave", [](const ActionRequest& request, const MatchStores& stores) {
        auto id = IdField(request, "Id");
        auto user = IdField(request, "User");
        auto tournament = id ? stores.tournaments.Find(*id) : std::nullopt;
        if (!tournament) return Failure("No such tournament");
        // Without a usable User the caller takes themself out. Naming another account needs
        // ownership of the tournament.
        std::int64_t leaving = user && *user != 0 ? *user : request.userId();
        if (leaving != request.userId() && tournament->ownerId != request.userId()) {
            return Failure("Only the owner may take other players out");
        }
        stores.matches.Leave(tournament->id, leaving);
        return Success();
    });
}

}  // namespace backend
