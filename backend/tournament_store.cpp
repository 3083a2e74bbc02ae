#include "backend/bound_sql.h"
#include "backend/tournament_store.h"

#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Unfinished matches of the tournament count as not finished; without matches it is open.
constexpr const char* kFinishedAt =
    "(CASE WHEN EXISTS (SELECT 1 FROM matches WHERE tournament_id = t.id) AND NOT EXISTS "
    "(SELECT 1 FROM matches WHERE tournament_id = t.id AND finished_at = 0) "
    "THEN (SELECT MAX(finished_at) FROM matches WHERE tournament_id = t.id) ELSE 0 END)";

// Matches that ended at 100 and 250 give 250; ends of 100 and 0, or no matches, give 0. The
// expression refers to the alias t, so each query using it must name the table "tournaments t",
// and the matches table must exist when it is prepared.
std::string Select() {
    return std::string("SELECT t.id, t.owner_id, t.title, t.created, ") + kFinishedAt +
           ", t.custom_data FROM tournaments t";
}

SqlWhere Where(bool finished, const std::vector<CustomDataFilter>& filters) {
    SqlWhere where;
    where.And(std::string(kFinishedAt) + (finished ? " <> 0" : " = 0"));
    AddFilters(where, "t.custom_data", filters);
    return where;
}

std::vector<TournamentData> Read(Statement& select) {
    std::vector<TournamentData> tournaments;
    while (select.Step()) {
        // The indexes follow the column order in Select, so the two must change together. Custom
        // data that does not parse as a JSON object is read as an empty one.
        tournaments.push_back({select.ColumnInt(0), select.ColumnInt(1), select.ColumnText(2),
                               select.ColumnInt(3), select.ColumnInt(4),
                               Velmora::ParseJsonObject(select.ColumnText(5)).value_or(nlohmann::json::object())});
    }
    return tournaments;
}

}  // namespace

TournamentStore::TournamentStore(GameDatabase& db) : db_(db) {}

std::optional<TournamentData> TournamentStore::Find(std::int64_t id) {
    return db_.With([&](Database& db) -> std::optional<TournamentData> {
        Statement select = db.Prepare(Select() + " WHERE t.id = ?");
        select.Bind(1, id);
        auto found = Read(select);
        if (found.empty()) return std::nullopt;
        return std::move(found.front());
    });
}

std::vector<TournamentData> TournamentStore::List(bool finished,
                                                  const std::vector<CustomDataFilter>& filters,
                                                  std::int64_t limit, std::int64_t offset) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(finished, filters);
        Statement select = db.Prepare(Select() + where.Sql() + " ORDER BY t.id DESC LIMIT ? OFFSET ?");
        // Limit and offset come after the filter values: with two values bound at 1 and 2, `next`
        // is 3, so the limit is parameter 3 and the offset 4. The highest ids come first.
        int next = where.Bind(select);
        select.Bind(next, limit).Bind(next + 1, offset);
        return Read(select);
    });
}

std::int64_t TournamentStore::Count(bool finished, const std::vector<CustomDataFilter>& filters) {
    return db_.With([&](Database& db) {
        SqlWhere where = Where(finished, filters);
        Statement select = db.Prepare("SELECT COUNT(*) FROM tournaments t" + where.Sql());
        where.Bind(select);
        return select.Step() ? select.ColumnInt(0) : 0;
    });
}

std::int64_t TournamentStore::Save(const TournamentData& tournament) {
    return db_.With([&](Database& db) {
        // Invalid UTF-8 is replaced by the Unicode replacement character; by default dump would
        // throw on it.
        std::string data = tournament.customData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (tournament.id == 0) {
            Statement insert = db.Prepare(
                "INSERT INTO tournaments (owner_id, title, created, custom_data) VALUES (?, ?, ?, ?) RETURNING id");
            insert.Bind(1, tournament.ownerId).Bind(2, tournament.title).Bind(3, tournament.created).Bind(4, data);
            // One Step both inserts the row and makes the RETURNING id readable.
            insert.Step();
            return insert.ColumnInt(0);
        }
        // Owner and creation time stay as first saved, and finishedAt is not written because it is
        // derived from the matches.
        Statement update = db.Prepare("UPDATE tournaments SET title = ?, custom_data = ? WHERE id = ?");
        update.Bind(1, tournament.title).Bind(2, data).Bind(3, tournament.id);
        update.Step();
        return tournament.id;
    });
}

void TournamentStore::Delete(std::int64_t id) {
    db_.With([&](Database& db) {
        RunBound(db, "DELETE FROM tournaments WHERE id = ?", {id});
    });
}

}  // namespace backend
