/*
 * Holds a match with its participants and moves it between JSON records, local edits and form
 * posts. The participants in _users are the source, and _rounds is a table FillRounds derives from
 * them. AddUser and RemoveUser change only local state, with _deletedUsers collecting removals
 * until Save sends them. Save and Score both go through SendAndRefresh, which reads the returned
 * record back into the same object.
 */
#include "platform/match.h"

#include <algorithm>

#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kMatch = "match.php";

// Indent -1 gives a single line. The replace handler turns invalid UTF-8 into the replacement
// character, where the default handler would throw.
std::string Compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void MatchRound::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "Id", id);
    ReadField(record, "IdMatchAccount", idMatchAccount);
    ReadField(record, "Score", score);
    // The date, not the score, marks a round as played, so a score of 0 with a date counts in
    // scoredRounds().
    dateScore = ReadOptionalDate(record, "DateScore");
}

void MatchAccount::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "Id", id);
    ReadField(record, "IdMatch", idMatch);
    ReadField(record, "IdAccount", idAccount);
    ReadTable(record, "CustomData", customData);
    ReadField(record, "Score", score);
    dateScore = ReadOptionalDate(record, "DateScore");
    if (auto nested = ReadRecord(record, "User")) {
        user = std::make_shared<Profile>();
        user->FromHashtable(*nested);
    }
    // A present "Rounds" replaces the old entries, since appending would double them on each
    // refresh. Without the key they stay.
    if (record.contains("Rounds")) {
        _rounds.clear();
        for (const nlohmann::json& round : ReadRecords(record, "Rounds")) {
            _rounds.emplace_back().FromHashtable(round);
        }
    }
}

// Carries no score, date or rounds, so saving a match does not send results; those go through
// Match::Score.
nlohmann::json MatchAccount::ToJson() const {
    return {{"Id", id}, {"IdAccount", idAccount}, {"CustomData", customData}};
}

int MatchAccount::scoredRounds() const {
    return static_cast<int>(std::count_if(_rounds.begin(), _rounds.end(),
                                          [](const MatchRound& round) { return round.hasScore(); }));
}

void Match::FromHashtable(const nlohmann::json& record) {
    if (!record.is_object()) return;
    ReadField(record, "Id", id);
    ReadField(record, "IdTournament", idTournament);
    ReadField(record, "Title", title);
    // Here "Rounds" is a number, while in a participant's record the same key holds an array.
    ReadField(record, "Rounds", roundsCount);
    dateCreation = ReadDate(record, "DateCreation");
    if (record.contains("DateExpire")) dateExpire = ReadOptionalDate(record, "DateExpire");
    ReadTable(record, "CustomData", customData);
    if (record.contains("Users")) {
        _users.clear();
        for (const nlohmann::json& user : ReadRecords(record, "Users")) {
            _users.emplace_back().FromHashtable(user);
        }
    }
    ReadField(record, "Finished", _finished);
    // Must come last, because the table is built from the roundsCount and _users read above.
    FillRounds();
}

void Match::FillRounds() {
    _rounds.clear();
    // The clamp bounds the table whatever count was read: -1 gives no rows and 5000 gives 1000.
    // roundsCount itself keeps its value.
    for (int round = 0; round < std::clamp(roundsCount, 0, 1000); ++round) {
        auto& row = _rounds.emplace_back();
        for (const MatchAccount& user : _users) {
            // Entries are matched by position. With roundsCount 2, a first user with one entry and
            // a second with none, the rows are {entry, nothing} and {nothing, nothing}. Entries
            // are copies, so the table does not follow later changes to _users until it is
            // rebuilt.
            if (static_cast<std::size_t>(round) < user._rounds.size()) {
                row.emplace_back(user._rounds[static_cast<std::size_t>(round)]);
            } else {
                row.emplace_back(std::nullopt);
            }
        }
    }
}

nlohmann::json Match::ToJson() const {
    nlohmann::json users = nlohmann::json::array();
    for (const MatchAccount& user : _users) users.push_back(user.ToJson());
    // A match without expiry carries an empty "DateExpire" here, whereas Save leaves the field
    // out.
    nlohmann::json match = {{"Title", title},
                            {"Rounds", roundsCount},
                            {"DateExpire", dateExpire ? FormatDateTime(*dateExpire) : ""},
                            {"CustomData", customData},
                            {"Users", std::move(users)}};
    // A match not yet saved has id 0 and goes out without the key.
    if (id > 0) match["Id"] = id;
    return match;
}

VelmoraForm Match::ListForm(VelmoraManager& manager, bool activeOnly, std::int64_t idTournament,
                            const std::string& title) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "match_list");
    form.AddField("Active", activeOnly ? "1" : "0");
    form.AddField("IdTournament", std::to_string(idTournament));
    if (!title.empty()) form.AddField("Title", title);
    return form;
}

VelmoraForm Match::QuickForm(VelmoraManager& manager, bool friendsOnly,
                             const std::vector<SearchCustomData>& filters) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "match_quick");
    form.AddField("Friends", friendsOnly ? "1" : "0");
    if (auto json = FiltersJson(filters)) form.AddField("CustomData", *json);
    return form;
}

void Match::SendAndRefresh(VelmoraManager& manager, const VelmoraForm& form, ResultCallback done) {
    // The match must be owned by a shared_ptr, or this throws std::bad_weak_ptr. The captured
    // pointer keeps it alive until the answer arrives, even if the caller lets go of it.
    auto self = shared_from_this();
    PostForRecord(manager, kMatch, form,
                  [self](const nlohmann::json& record) {
                      // Removals are forgotten only when a record comes back, not when the request
                      // is sent.
                      self->_deletedUsers.clear();
                      self->FromHashtable(record);
                  },
                  std::move(done));
}

void Match::Save(VelmoraManager& manager, ResultCallback done) {
    RequireInitialized(manager);
    if (_users.size() < 2) {
        // This failure is reported before Save returns, so the callback must cope with running
        // inside the call.
        if (done) done(false, "A match requires at least 2 users");
        return;
    }
    VelmoraForm form = IdForm(manager, "match_save", id);
    form.AddField("IdTournament", std::to_string(idTournament));
    form.AddField("Title", title);
    form.AddField("Rounds", std::to_string(roundsCount));
    if (dateExpire) form.AddField("DateExpire", FormatDateTime(*dateExpire));
    form.AddField("CustomData", TableJson(customData));
    nlohmann::json users = nlohmann::json::array();
    for (const MatchAccount& user : _users) users.push_back(user.ToJson());
    form.AddField("Users", Compact(users));
    form.AddField("DeleteUsers", Compact(nlohmann::json(_deletedUsers)));
    SendAndRefresh(manager, form, std::move(done));
}

void Match::Score(VelmoraManager& manager, double score, const nlohmann::json& customData,
                  ResultCallback done) {
    RequireInitialized(manager);
    auto fail = [&](const char* reason) {
        if (done) done(false, reason);
    };
    if (finished()) return fail("This Match is already finished");
    const auto& local = manager.localUser();
    // With no local user the predicate matches nobody, and the search ends at _users.end().
    auto mine = std::find_if(_users.begin(), _users.end(), [&](const MatchAccount& user) {
        return local && user.idAccount == local->idLong();
    });
    // The end test must come first, as it guards the dereference. With roundsCount 3, a user with
    // 2 scored rounds may send another and one with 3 may not.
    if (mine == _users.end() || mine->scoredRounds() >= roundsCount) {
        return fail("Cannot send score to this Match or it has been already sent");
    }
    VelmoraForm form = IdForm(manager, "match_score", id);
    // Dumping through JSON writes digits that read back as the same double, with a point in any
    // locale. std::to_string would cut 0.1234567 to 0.123457.
    nlohmann::json number = score;
    form.AddField("Score", number.dump());
    form.AddField("CustomData", TableJson(customData));
    SendAndRefresh(manager, form, std::move(done));
}

void Match::Delete(VelmoraManager& manager, ResultCallback done) {
    PostForResult(manager, kMatch, IdForm(manager, "match_delete", id), std::move(done));
}

void Match::AddUser(const Profile& user) {
    for (const MatchAccount& account : _users) {
        // An account takes part once; adding it again changes nothing, not even its stored
        // profile.
        if (account.idAccount == user.idLong()) return;
    }
    MatchAccount account;
    account.idAccount = user.idLong();
    account.idMatch = id;
    account.user = std::make_shared<Profile>(user);
    _users.push_back(std::move(account));
    // Cancels a pending removal, so an account removed and added again before a Save is not listed
    // in "DeleteUsers".
    std::erase(_deletedUsers, user.idLong());
}

void Match::RemoveUser(std::int64_t idAccount) {
    auto removed = std::erase_if(_users, [&](const MatchAccount& user) {
        return user.idAccount == idAccount;
    });
    // Only a match that already has an id records removals; for a new one, dropping the entry is
    // enough. An unknown account records nothing.
    if (removed > 0 && id > 0) _deletedUsers.push_back(idAccount);
}

}  // namespace Velmora
