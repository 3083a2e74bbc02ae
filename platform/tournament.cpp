/*
 * Builds the forms for tournament operations, posts them to match.php and reads answered records
 * back into the object. Listing and saving send fields of their own, while deleting and leaving
 * need little more than an id. Only Save feeds its answer back through FromHashtable, so the other
 * operations leave the object's fields as they were.
 */
#include "platform/tournament.h"

#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kMatch = "match.php";

}  // namespace

void Tournament::FromHashtable(const nlohmann::json& record) {
    if (!record.is_object()) return;
    ReadField(record, "Id", id);
    ReadField(record, "IdOwner", idOwner);
    ReadField(record, "Title", title);
    dateCreation = ReadDate(record, "DateCreation");
    // A record without this key keeps the finish date read earlier.
    if (record.contains("DateFinished")) dateFinished = ReadOptionalDate(record, "DateFinished");
    ReadTable(record, "CustomData", customData);
    // A new Profile replaces the old one, so a pointer taken earlier from owner() keeps its old
    // values.
    if (auto owner = ReadRecord(record, "Owner")) {
        _owner = std::make_shared<Profile>();
        _owner->FromHashtable(*owner);
    }
    // When present, the list is rebuilt with new Match objects, otherwise the current matches
    // stay.
    if (record.contains("Matches")) {
        _matches.clear();
        for (const nlohmann::json& match : ReadRecords(record, "Matches")) {
            _matches.push_back(std::make_shared<Match>());
            _matches.back()->FromHashtable(match);
        }
    }
    ReadField(record, "Finished", _finished);
}

VelmoraForm Tournament::ListForm(VelmoraManager& manager, bool finished,
                                 const std::vector<SearchCustomData>& filters) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "tournament_list");
    form.AddField("Finished", finished ? "1" : "0");
    if (auto json = FiltersJson(filters)) form.AddField("CustomData", *json);
    return form;
}

void Tournament::Save(VelmoraManager& manager, ResultCallback done) {
    VelmoraForm form = IdForm(manager, "tournament_save", id);
    form.AddField("Title", title);
    form.AddField("CustomData", TableJson(customData));
    nlohmann::json matches = nlohmann::json::array();
    for (const auto& match : _matches) {
        // The list is public and may hold empty pointers, which are skipped.
        if (match) matches.push_back(match->ToJson());
    }
    // Invalid UTF-8 becomes a replacement character here, where a plain dump would throw.
    form.AddField("Matches", matches.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Keeps the tournament alive until the answer arrives, so it must be owned by a shared_ptr.
    auto self = shared_from_this();
    PostForRecord(manager, kMatch, form,
                  [self](const nlohmann::json& record) { self->FromHashtable(record); },
                  std::move(done));
}

void Tournament::Delete(VelmoraManager& manager, ResultCallback done) {
    PostForResult(manager, kMatch, IdForm(manager, "tournament_delete", id), std::move(done));
}

void Tournament::Leave(VelmoraManager& manager, std::int64_t tournamentId, std::int64_t userId,
                       ResultCallback done) {
    VelmoraForm form = IdForm(manager, "tournament_leave", tournamentId);
    form.AddField("User", std::to_string(userId));
    PostForResult(manager, kMatch, form, std::move(done));
}

}  // namespace Velmora
