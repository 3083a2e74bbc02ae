/*
 * Keeps matches in three SQL tables: matches, match_accounts with one row per participant, and
 * match_rounds with one row per participant and round. Reads build the match rows first and then
 * attach participants and rounds. Writes run in a transaction, so a match and its rows change
 * together. Round rows are made ahead of play by Save, and Score fills them in, so a row with
 * score_date 0 is a round still to be played. Child rows are deleted by hand, rounds before
 * participants.
 */
#include "backend/match_store.h"

#include <algorithm>

#include "backend/bound_sql.h"
#include "backend/sql_where.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// ReadMatches reads these columns by position, so a change to their order or number must be made
// there too.
constexpr const char* kColumns =
    "SELECT id, tournament_id, creator_id, title, rounds, created, expires, finished_at, quick, "
    "custom_data FROM matches";

// The replace handler swaps invalid UTF-8 for the replacement character; the default one would
// throw and break off the save.
std::string Dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Stored text that doesn't parse as an object reads as an empty one, so one bad row can't make a
// match unreadable.
nlohmann::json Table(const std::string& text) {
    return Velmora::ParseJsonObject(text).value_or(nlohmann::json::object());
}

// Ordering by row id keeps participants in the order they were added.
void ReadParticipants(Database& db, MatchData& match) {
    Statement users = db.Prepare(
        "SELECT id, account_id, custom_data FROM match_accounts WHERE match_id = ? ORDER BY id");
    users.Bind(1, match.id);
    while (users.Step()) {
        match.users.push_back({users.ColumnInt(0), users.ColumnInt(1), Table(users.ColumnText(2)), {}});
    }
    // One prepared statement serves all participants; the Reset after each makes it ready for the
    // next id.
    Statement rounds = db.Prepare(
        "SELECT id, round_no, score, score_date FROM match_rounds WHERE match_account_id = ? "
        "ORDER BY round_no");
    for (MatchParticipant& user : match.users) {
        rounds.Bind(1, user.id);
        while (rounds.Step()) {
            user.rounds.push_back({rounds.ColumnInt(0), static_cast<int>(rounds.ColumnInt(1)),
                                   rounds.ColumnDouble(2), rounds.ColumnInt(3)});
        }
        rounds.Reset();
    }
}

// The caller's select must yield the columns of kColumns. It is read to its end before the
// participant queries start.
std::vector<MatchData> ReadMatches(Database& db, Statement& select) {
    std::vector<MatchData> matches;
    while (select.Step()) {
        MatchData match;
        match.id = select.ColumnInt(0);
        match.tournamentId = select.ColumnInt(1);
        match.creatorId = select.ColumnInt(2);
        match.title = select.ColumnText(3);
        match.rounds = static_cast<int>(select.ColumnInt(4));
        match.created = select.ColumnInt(5);
        match.expires = select.ColumnInt(6);
        match.finishedAt = select.ColumnInt(7);
        match.quick = select.ColumnInt(8) != 0;
        match.customData = Table(select.ColumnText(9));
        matches.push_back(std::move(match));
    }
    for (MatchData& match : matches) ReadParticipants(db, match);
    return matches;
}

// Shared by List and Count, so a page and its total follow the same conditions. The participant
// condition is not optional, so a participant of 0 doesn't mean any player.
SqlWhere Where(const MatchQuery& query) {
    SqlWhere where;
    where.And("id IN (SELECT match_id FROM match_accounts WHERE account_id = ?)", {query.participant});
    if (query.tournamentId != 0) where.And("tournament_id = ?", {query.tournamentId});
    // The ESCAPE clause makes backslash the mark for a literal % or _, so it has to agree with
    // what EscapeLike writes.
    if (!query.title.empty()) where.And("title LIKE ? ESCAPE '\\'", {"%" + EscapeLike(query.title) + "%"});
    // A match counts as expired at the very second of its expiry: with expires 1000 it is active
    // at 999 but not at 1000.
    if (query.activeOnly) where.And("finished_at = 0 AND (expires = 0 OR expires > ?)", {query.now});
    return where;
}

// Round rows 1..rounds for every participant; unscored rows beyond are dropped.
void FitRounds(Database& db, std::int64_t matchId, int rounds) {
    // OR IGNORE skips rows that are already there, so scores survive a repeated save. It relies on
    // match_account_id and round_no being unique together.
    Statement add = db.Prepare(
        "INSERT OR IGNORE INTO match_rounds (match_account_id, round_no) "
        "SELECT id, ? FROM match_accounts WHERE match_id = ?");
    for (int round = 1; round <= rounds; ++round) {
        add.Bind(1, std::int64_t{round}).Bind(2, matchId);
        add.Step();
        add.Reset();
    }
    // Numbered placeholders are used because the round limit comes first in the SQL but second in
    // the values. When 3 rounds become 2, an open third row is deleted while a scored one stays,
    // and it counts again if the match goes back to 3.
    RunBound(db,
        "DELETE FROM match_rounds WHERE round_no > ?2 AND score_date = 0 AND match_account_id IN "
        "(SELECT id FROM match_accounts WHERE match_id = ?1)", {matchId, rounds});
}

// The rounds are found through the participant row, so they must go first. For an account that
// isn't in the match, both statements delete nothing.
void DropParticipant(Database& db, std::int64_t matchId, std::int64_t accountId) {
    RunBound(db,
        "DELETE FROM match_rounds WHERE match_account_id IN "
        "(SELECT id FROM match_accounts WHERE match_id = ? AND account_id = ?)", {matchId, accountId});
    RunBound(db, "DELETE FROM match_accounts WHERE match_id = ? AND account_id = ?", {matchId, accountId});
}

}  // namespace

bool MatchData::HasUser(std::int64_t accountId) const {
    return std::any_of(users.begin(), users.end(),
                       [&](const MatchParticipant& user) { return user.accountId == accountId; });
}

MatchStore::MatchStore(GameDatabase& db) : db_(db) {}

std::optional<MatchData> MatchStore::Find(std::int64_t id) {
    return db_.With([&](Database& db) -> std::optional<MatchData> {
        Statement select = db.Prepare(std::string(kColumns) + " WHERE id = ?");
        select.Bind(1, id);
        auto matches = ReadMatches(db, select);
        if (matches.empty()) return std::nullopt;
        return std::move(matches.front());
    });
}

std::vector<MatchData> MatchStore::List(const MatchQuery& query, std::int64_t limit, std::int64_t offset) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(query);
        Statement select = db.Prepare(std::string(kColumns) + where.Sql() + " ORDER BY id DESC LIMIT ? OFFSET ?");
        // Bind returns the next free placeholder. With a participant and a title condition, two
        // values are bound, so the limit is number 3 and the offset 4.
        int next = where.Bind(select);
        select.Bind(next, limit).Bind(next + 1, offset);
        return ReadMatches(db, select);
    });
}

std::int64_t MatchStore::Count(const MatchQuery& query) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(query);
        Statement select = db.Prepare("SELECT COUNT(*) FROM matches" + where.Sql());
        where.Bind(select);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

// Matches outside a tournament are stored with 0, so passing 0 would select all of those.
std::vector<MatchData> MatchStore::OfTournament(std::int64_t tournamentId) {
    return db_.With([&](Database& db) {
        Statement select = db.Prepare(std::string(kColumns) + " WHERE tournament_id = ? ORDER BY id");
        select.Bind(1, tournamentId);
        return ReadMatches(db, select);
    });
}

// For an existing match the caller must have checked that the id is stored, since this method
// doesn't report an update that hits no row.
std::int64_t MatchStore::Save(const MatchData& match, const std::vector<std::int64_t>& removed) {
    return db_.InTransaction([&](Database& db) {
        std::int64_t id = match.id;
        if (id == 0) {
            Statement insert = db.Prepare(
                "INSERT INTO matches (tournament_id, creator_id, title, rounds, created, expires, quick, "
                "custom_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
            insert.Bind(1, match.tournamentId).Bind(2, match.creatorId).Bind(3, match.title);
            insert.Bind(4, std::int64_t{match.rounds}).Bind(5, match.created).Bind(6, match.expires);
            insert.Bind(7, std::int64_t{match.quick}).Bind(8, Dump(match.customData));
            insert.Step();
            // RETURNING delivers the new id as a result row, which the participant rows below
            // need.
            id = insert.ColumnInt(0);
        } else {
            // Creator, creation time, quick flag and finish time are not written, so changes to
            // them in the passed match have no effect.
            Statement update = db.Prepare(
                "UPDATE matches SET tournament_id = ?, title = ?, rounds = ?, expires = ?, custom_data = ? "
                "WHERE id = ?");
            update.Bind(1, match.tournamentId).Bind(2, match.title).Bind(3, std::int64_t{match.rounds});
            update.Bind(4, match.expires).Bind(5, Dump(match.customData)).Bind(6, id);
            update.Step();
        }
        // Removal comes before the insert below, so an account in both lists loses its old scores
        // and joins again with open rounds.
        for (std::int64_t accountId : removed) DropParticipant(db, id, accountId);
        // The conflict clause updates the row in place. Its id stays the same, and so the round
        // rows that refer to it stay attached.
        Statement user = db.Prepare(
            "INSERT INTO match_accounts (match_id, account_id, custom_data) VALUES (?, ?, ?) "
            "ON CONFLICT (match_id, account_id) DO UPDATE SET custom_data = excluded.custom_data");
        for (const MatchParticipant& participant : match.users) {
            user.Bind(1, id).Bind(2, participant.accountId).Bind(3, Dump(participant.customData));
            user.Step();
            user.Reset();
        }
        // Must follow the inserts, because it makes round rows only for participants already in
        // the table.
        FitRounds(db, id, match.rounds);
        return id;
    });
}

bool MatchStore::Score(std::int64_t matchId, std::int64_t accountId, double score,
                       const nlohmann::json& customData, std::int64_t now) {
    return db_.InTransaction([&](Database& db) {
        // Picks the account's lowest open round: with round 1 of 3 scored, it is round 2. Finished
        // matches and non-participants yield no row, and then nothing is written.
        Statement next = db.Prepare(
            "SELECT r.id, a.id FROM match_rounds r JOIN match_accounts a ON a.id = r.match_account_id "
            "JOIN matches m ON m.id = a.match_id "
            "WHERE a.match_id = ? AND a.account_id = ? AND r.score_date = 0 AND m.finished_at = 0 "
            "AND r.round_no <= m.rounds ORDER BY r.round_no LIMIT 1");
        next.Bind(1, matchId).Bind(2, accountId);
        if (!next.Step()) return false;
        std::int64_t round = next.ColumnInt(0);
        std::int64_t participant = next.ColumnInt(1);
        Statement scored = db.Prepare("UPDATE match_rounds SET score = ?, score_date = ? WHERE id = ?");
        scored.BindDouble(1, score).Bind(2, now).Bind(3, round);
        scored.Step();
        // An empty object keeps the custom data the participant has.
        if (customData.is_object() && !customData.empty()) {
            Statement data = db.Prepare("UPDATE match_accounts SET custom_data = ? WHERE id = ?");
            data.Bind(1, Dump(customData)).Bind(2, participant);
            data.Step();
        }
        // Runs after the score is written, so it sees that round as done. With 2 players and 2
        // rounds, the fourth score leaves no open row and sets the finish time.
        RunBound(db,
            "UPDATE matches SET finished_at = ?2 WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM match_rounds r "
            "JOIN match_accounts a ON a.id = r.match_account_id WHERE a.match_id = ?1 AND r.score_date = 0)", {matchId, now});
        return true;
    });
}

// Each step finds its rows through the table below it, so the order runs from rounds to the match
// itself.
void MatchStore::Delete(std::int64_t id) {
    db_.InTransaction([&](Database& db) {
        RunBound(db,
            "DELETE FROM match_rounds WHERE match_account_id IN (SELECT id FROM match_accounts WHERE match_id = ?)", {id});
        RunBound(db, "DELETE FROM match_accounts WHERE match_id = ?", {id});
        RunBound(db, "DELETE FROM matches WHERE id = ?", {id});
    });
}

// Finished matches are left alone, so their results still show the player who left.
void MatchStore::Leave(std::int64_t tournamentId, std::int64_t accountId) {
    db_.InTransaction([&](Database& db) {
        Statement select = db.Prepare(
            "SELECT id FROM matches WHERE tournament_id = ? AND finished_at = 0 AND id IN "
            "(SELECT match_id FROM match_accounts WHERE account_id = ?)");
        select.Bind(1, tournamentId).Bind(2, accountId);
        // The ids are collected first, because the deletes change match_accounts, which the select
        // is reading.
        std::vector<std::int64_t> matches;
        while (select.Step()) matches.push_back(select.ColumnInt(0));
        for (std::int64_t match : matches) DropParticipant(db, match, accountId);
    });
}

// Unlike Leave, this covers finished matches as well. The match rows stay, including those the
// account created.
void MatchStore::DeleteAccount(std::int64_t accountId) {
    db_.InTransaction([&](Database& db) {
        RunBound(db,
            "DELETE FROM match_rounds WHERE match_account_id IN (SELECT id FROM match_accounts WHERE account_id = ?)", {accountId});
        RunBound(db, "DELETE FROM match_accounts WHERE account_id = ?", {accountId});
    });
}

}  // namespace backend
