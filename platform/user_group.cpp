/*
 * Keeps player groups in step with "groups.php" by turning them into forms and reading records
 * back. Saving sends the whole group with its member list, then refreshes it from the answered
 * record. Joining and leaving share one path that sends just the members passed in and reports the
 * result. Both ways name members through the same helper, which picks ids or user names for the
 * whole list.
 */
#include "platform/user_group.h"

#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kGroups = "groups.php";

}  // namespace

// The form carries one kind of name for all members, so a single member without an id switches the
// whole list to user names: ids 5 and 0 send both names and no "IdUser". An empty list counts as
// all ids and sends "IdUser" with nothing in it.
void AddMemberFields(VelmoraForm& form, const std::vector<std::shared_ptr<User>>& members) {
    std::vector<std::int64_t> ids;
    std::vector<std::string> names;
    bool allIds = true;
    for (const auto& member : members) {
        // Null entries are dropped before the id check, so they cannot force the switch to names.
        if (!member) continue;
        allIds = allIds && member->idLong() >= 1;
        ids.push_back(member->idLong());
        names.push_back(member->userName());
    }
    if (allIds) {
        form.AddField("IdUser", JoinList(ids));
    } else {
        form.AddField("Username", JoinList(names));
    }
}

void UserGroup::FromHashtable(const nlohmann::json& record) {
    if (!record.is_object()) return;
    ReadField(record, "Id", id);
    ReadField(record, "Name", name);
    ReadField(record, "IdOwner", idOwner);
    if (auto ownerRecord = ReadRecord(record, "Owner")) {
        // A fresh object replaces the owner, so pointers taken earlier keep the old data.
        owner = std::make_shared<User>();
        owner->FromHashtable(*ownerRecord);
    }
    ReadTable(record, "CustomData", customData);
    // A record without "Users" keeps the members already held, while one with an empty list clears
    // them.
    if (record.contains("Users")) {
        users.clear();
        for (const nlohmann::json& member : ReadRecords(record, "Users")) {
            users.push_back(std::make_shared<User>());
            users.back()->FromHashtable(member);
        }
    }
}

VelmoraForm UserGroup::ListForm(VelmoraManager& manager, const char* field,
                                const std::string& value, int page, int limit) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "list");
    form.AddField(field, value);
    // A page or limit of 0 or less is left out of the form instead of being sent as a number.
    if (page > 0) form.AddField("Page", std::to_string(page));
    if (limit > 0) form.AddField("Limit", std::to_string(limit));
    return form;
}

void UserGroup::Save(VelmoraManager& manager, ResultCallback done) {
    VelmoraForm form = IdForm(manager, "save", id);
    form.AddField("Name", name);
    form.AddField("CustomData", TableJson(customData));
    AddMemberFields(form, users);
    // The group must be owned by a shared pointer. This copy keeps it alive until the answer is
    // applied.
    auto self = shared_from_this();
    PostForRecord(manager, kGroups, form,
                  [self](const nlohmann::json& record) { self->FromHashtable(record); },
                  std::move(done));
}

void UserGroup::Delete(VelmoraManager& manager, ResultCallback done) {
    PostForResult(manager, kGroups, IdForm(manager, "delete", id), std::move(done));
}

// The answer is not read into the group, so users stays as it was after a successful join or
// leave. Load the group again to see the new members.
void UserGroup::SendMembers(VelmoraManager& manager, const char* action,
                            const std::vector<std::shared_ptr<User>>& members,
                            ResultCallback done) {
    VelmoraForm form = IdForm(manager, action, id);
    AddMemberFields(form, members);
    PostForResult(manager, kGroups, form, std::move(done));
}

void UserGroup::Join(VelmoraManager& manager, const std::vector<std::shared_ptr<User>>& members,
                     ResultCallback done) {
    SendMembers(manager, "join", members, std::move(done));
}

void UserGroup::Leave(VelmoraManager& manager, const std::vector<std::shared_ptr<User>>& members,
                      ResultCallback done) {
    SendMembers(manager, "leave", members, std::move(done));
}

}  // namespace Velmora
