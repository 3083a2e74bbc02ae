#include "backend/user_files_service.h"

#include "backend/account_record.h"
#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::size_t kMaxNameLength = 128;
constexpr std::int64_t kMaxFilesPerAccount = 1000;

}  // namespace

UserFilesService::UserFilesService(UserFileStore& files, FileFolder& folder, ContactStore& contacts,
                                   std::size_t maxFileBytes)
    : files_(files), folder_(folder), contacts_(contacts), maxFileBytes_(maxFileBytes) {}

UserFilesService::Answer UserFilesService::Record(const UserFileRow& file) const {
    Answer record;
    record["Id"] = file.id;
    record["IdAccount"] = file.accountId;
    record["Name"] = file.name;
    // The address is plain concatenation, so the base must end in its slash and be set before
    // records are built.
    record["Url"] = baseUrl_ + file.storedName;
    record["ShareType"] = static_cast<int>(file.share);
    record["Views"] = file.views;
    record["Likes"] = file.likes;
    record["Size"] = file.size;
    record["DateCreation"] = DateText(file.created);
    record["CustomData"] = file.customData;
    return record;
}

// The friendship lookup comes last and runs only for files shared with friends. The owner passes
// first, even for a file shared with nobody.
bool UserFilesService::MaySee(const UserFileRow& file, std::int64_t viewer) {
    return file.accountId == viewer || file.share == ShareType::Everybody ||
           (file.share == ShareType::Friends && contacts_.AreFriends(file.accountId, viewer));
}

// The file the request's "Id" names when the player may see it; a file it may not see reads
// as missing.
std::optional<UserFileRow> UserFilesService::Visible(const ActionRequest& request) {
    auto id = IdField(request, "Id");
    // Zero and negative ids count as missing without a lookup.
    auto file = id && *id > 0 ? files_.Find(*id) : std::nullopt;
    if (!file || !MaySee(*file, request.userId())) return std::nullopt;
    return file;
}

UserFilesService::Answer UserFilesService::List(const ActionRequest& request) {
    std::int64_t me = request.userId();
    auto id = IdField(request, "Id");
    auto page = ReadPage(request, 20, 100);
    if (!id || !page) return Failure("Invalid request");
    // Id 0 stands for the player's own files.
    std::int64_t owner = *id != 0 ? *id : me;
    bool sharedOnly = request.Field("Shared") == "1";
    std::vector<ShareType> shares = {ShareType::Everybody};
    // The owner's own list gets Friends without a friendship lookup. A stranger sees {Everybody},
    // a friend adds Friends, and the owner adds Nobody too unless "Shared" is "1".
    if (owner == me || contacts_.AreFriends(owner, me)) shares.push_back(ShareType::Friends);
    if (owner == me && !sharedOnly) shares.push_back(ShareType::Nobody);
    Answer results = Answer::array();
    for (const UserFileRow& file : files_.List(owner, shares, page->limit, page->offset())) {
        results.push_back(Record(file));
    }
    // The total uses the same owner and sharing values as the page, so it leaks no count of files
    // the player may not see.
    return PagedList(std::move(results), files_.Count(owner, shares), page->limit);
}

UserFilesService::Answer UserFilesService::Save(const ActionRequest& request) {
    std::int64_t me = request.userId();
    auto id = IdField(request, "Id");
    // An empty or absent share type becomes 0, Everybody.
    auto share = Velmora::ParseInt64(request.Field("ShareType").empty() ? "0" : request.Field("ShareType"));
    auto data = TableField(request, "CustomData");
    std::string name = request.Field("Name");
    const FilePart* part = request.File("File");
    // The range 0 to 2 is checked here because the value is later cast straight to ShareType.
    if (!id || !share || *share < 0 || *share > 2 || !data || name.empty() || name.size() > kMaxNameLength) {
        return Failure("Invalid request");
    }
    if (part && part->content.size() > maxFileBytes_) return Failure("The file is too large");
    UserFileRow file;
    if (*id != 0) {
        auto stored = files_.Find(*id);
        // Visibility is tested before ownership, so the "only the owner" answer goes only to
        // players who can see the file anyway.
        if (!stored || !MaySee(*stored, me)) return Failure("No such file");
        if (stored->accountId != me) return Failure("Only the owner may change this file");
        // Starting from the stored record keeps its stored name and size when the request brings
        // no new content.
        file = std::move(*stored);
    } else {
        if (!part || part->content.empty()) return Failure("No file content");
        // All three sharing values are passed so that every file of the account counts. With 1000
        // files the next new one is refused, while changes to existing files skip this test.
        if (files_.Count(me, {ShareType::Everybody, ShareType::Nobody, ShareType::Friends}) >= kMaxFilesPerAccount) {
            return Failure("Too many files");
        }
        file.accountId = me;
        file.created = request.now;
    }
    std::string replaced;
    if (part && !part->content.empty()) {
        // New content is written under its own name before the record changes, so the record does
        // not point at content that is not there yet.
        auto storedName = folder_.Write(part->content);
        if (!storedName) return Failure("The file could not be stored");
        replaced = file.storedName;
        file.storedName = *storedName;
        file.size = static_cast<std::int64_t>(part->content.size());
    }
    file.name = name;
    file.share = static_cast<ShareType>(*share);
    file.customData = std::move(*data);
    std::int64_t saved = 0;
    try {
        saved = files_.Save(file);
    } catch (...) {
        if (file.storedName != replaced) folder_.Remove(file.storedName);
        throw;
    }
    // The old content goes only after the record names the new one. The name is empty for a new
    // file, or when no content was sent.
    if (!replaced.empty()) folder_.Remove(replaced);
    // Reading the record back supplies the id, views and likes for the answer, and notices a
    // record deleted in the meantime.
    auto stored = files_.Find(saved);
    return stored ? Success(RecordText(Record(*stored))) : Failure("No such file");
}

void UserFilesService::RegisterWith(PlatformService& service) {
    // Wraps a handler in the login check, so List and Save can rely on a non-zero user id.
    auto add = [&](const char* action, Answer (UserFilesService::*handler)(const ActionRequest&)) {
        service.Register("user_files.php", action, [this, handler](const ActionRequest& request) {
            return request.userId() == 0 ? NotLoggedIn() : (this->*handler)(request);
        });
    };
    add("list", &UserFilesService::List);
    add("save", &UserFilesService::Save);
    service.Register("user_files.php", "load", [this](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        auto file = Visible(request);
        return file ? Success(RecordText(Record(*file))) : Failure("No such file");
    });
    service.Register("user_files.php", "delete", [this](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        auto file = Visible(request);
        if (!file) return Failure("No such file");
        if (file->accountId != request.userId()) return Failure("Only the owner may delete this file");
        // The record goes first, so no record is left naming removed content.
        files_.Delete(file->id);
        folder_.Remove(file->storedName);
        return Success();
    });
    // Registers "view" for false and "like" for true. Each view request adds one, while a second
    // like by the same account changes nothing.
    for (bool like : {false, true}) {
        service.Register("user_files.php", like ? "like" : "view", [this, like](const ActionRequest& request) {
            if (request.userId() == 0) return NotLoggedIn();
            auto file = Visible(request);
            if (!file) return Failure("No such file");
            if (like) {
                files_.Like(file->id, request.userId());
            } else {
                files_.AddView(file->id);
            }
            return Success();
        });
    }
}

void UserFilesService::DeleteAccount(std::int64_t accountId) {
    // The records are deleted by the call that returns the names, so the content is removed after
    // them.
    for (const std::string& name : files_.DeleteAccount(accountId)) folder_.Remove(name);
}

}  // namespace backend
