#pragma once
// The "user_files.php" actions and the plain GET that serves the files back. The owner sees
// and changes its files; others see a file shared with everybody, or with friends when they
// are the owner's friend. A file's content is reached by the unguessable `Url` of its record,
// which only those who may see the record learn.

#include <cstdint>
#include <optional>
#include <string>

#include "backend/contact_store.h"
#include "backend/file_folder.h"
#include "backend/platform_service.h"
#include "backend/user_file_store.h"

namespace backend {

class UserFilesService {
public:
    // The stores and folder outlive the service.
    UserFilesService(UserFileStore& files, FileFolder& folder, ContactStore& contacts,
                     std::size_t maxFileBytes);

    void RegisterWith(PlatformService& service);
    // Where the GET route serves the files, e.g. "http://127.0.0.1:8080/files/"; set before
    // serving starts.
    void SetBaseUrl(std::string url) { baseUrl_ = std::move(url); }
    // The content behind a record's Url, for the GET route.
    std::optional<std::string> Content(const std::string& storedName) const { return folder_.Read(storedName); }

    void DeleteAccount(std::int64_t accountId);

private:
    using Answer = nlohmann::ordered_json;

    Answer Record(const UserFileRow& file) const;
    bool MaySee(const UserFileRow& file, std::int64_t viewer);
    std::optional<UserFileRow> Visible(const ActionRequest& request);
    Answer List(const ActionRequest& request);
    Answer Save(const ActionRequest& request);

    UserFileStore& files_;
    FileFolder& folder_;
    ContactStore& contacts_;
    std::size_t maxFileBytes_;
    std::string baseUrl_;
};

}  // namespace backend
