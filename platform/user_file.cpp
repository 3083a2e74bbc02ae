/*
 * Converts uploaded file records between JSON and request forms, and fetches the stored bytes.
 * Saving posts the fields with the content and feeds the answered record back through
 * FromHashtable, which also fills records on loading. Deleting, viewing and liking send just the
 * record's id and report the result. Downloading bypasses those forms and reads from the record's
 * url, so a record needs its url filled in first.
 */
#include "platform/user_file.h"

#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kUserFiles = "user_files.php";

}  // namespace

void UserFile::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "Id", _id);
    ReadField(record, "IdAccount", _idAccount);
    ReadField(record, "Name", name);
    ReadField(record, "Url", url);
    // Starting from the current value means an unread field writes the same sharing back. A number
    // outside 0 to 2, such as 3, is ignored instead of being cast to an enum value that does not
    // exist.
    int share = static_cast<int>(sharing);
    ReadField(record, "ShareType", share);
    if (share >= 0 && share <= 2) sharing = static_cast<eShareType>(share);
    ReadField(record, "Views", _views);
    ReadField(record, "Likes", _likes);
    ReadTable(record, "CustomData", customData);
}

VelmoraForm UserFile::ListForm(VelmoraManager& manager, std::int64_t accountId, bool sharedOnly,
                               int page, int limit) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "list");
    // Without a signed-in user an id below 1 is sent unchanged, for example as "0".
    if (accountId < 1 && manager.isAuthenticated()) accountId = manager.localUser()->idLong();
    form.AddField("Id", std::to_string(accountId));
    form.AddField("Shared", sharedOnly ? "1" : "0");
    form.AddField("Limit", std::to_string(limit));
    form.AddField("Page", std::to_string(page));
    return form;
}

void UserFile::Update(VelmoraManager& manager, const Bytes& file, ResultCallback done) {
    VelmoraForm form = IdForm(manager, "save", _id);
    form.AddField("Name", name);
    form.AddBinaryData("File", file);
    form.AddField("ShareType", std::to_string(static_cast<int>(sharing)));
    form.AddField("CustomData", TableJson(customData));
    // Keeps the record alive until the answer has been read into it. An id in that answer replaces
    // _id, so the next Update saves the same record instead of creating another.
    auto self = shared_from_this();
    PostForRecord(manager, kUserFiles, form,
                  [self](const nlohmann::json& record) { self->FromHashtable(record); },
                  std::move(done));
}

void UserFile::Delete(VelmoraManager& manager, ResultCallback done) {
    PostForResult(manager, kUserFiles, IdForm(manager, "delete", _id), std::move(done));
}

// Does not raise _views here; the count changes when a record is read again. Like treats _likes
// the same way.
void UserFile::View(VelmoraManager& manager, ResultCallback done) {
    PostForResult(manager, kUserFiles, IdForm(manager, "view", _id), std::move(done));
}

void UserFile::Like(VelmoraManager& manager, ResultCallback done) {
    PostForResult(manager, kUserFiles, IdForm(manager, "like", _id), std::move(done));
}

// The lambda captures just the callback, so this object may be gone before the bytes arrive.
void UserFile::Download(VelmoraManager& manager, std::function<void(Bytes)> done) const {
    manager.Fetch(url, [done = std::move(done)](const HttpResult& result) {
        if (!done) return;
        if (!result.error.empty()) return done(Bytes{});
        auto bytes = AsBytes(result.body);
        done(Bytes(bytes.begin(), bytes.end()));
    });
}

}  // namespace Velmora
