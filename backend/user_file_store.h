#pragma once
// The records of uploaded files: owner, name, sharing, views, likes (one an account) and the
// stored name of the content in the FileFolder. Thread-safe through the shared GameDatabase.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

// The numbers of the protocol.
enum class ShareType : int { Everybody = 0, Nobody = 1, Friends = 2 };

struct UserFileRow {
    std::int64_t id = 0;
    std::int64_t accountId = 0;
    std::string name;
    std::string storedName;
    ShareType share = ShareType::Everybody;
    std::int64_t views = 0;
    std::int64_t likes = 0;
    std::int64_t size = 0;
    std::int64_t created = 0;
    nlohmann::json customData = nlohmann::json::object();
};

class UserFileStore {
public:
    explicit UserFileStore(GameDatabase& db);

    std::optional<UserFileRow> Find(std::int64_t id);
    // The account's files whose sharing is one of `shares`, newest first; one page.
    std::vector<UserFileRow> List(std::int64_t accountId, const std::vector<ShareType>& shares,
                                  std::int64_t limit, std::int64_t offset);
    std::int64_t Count(std::int64_t accountId, const std::vector<ShareType>& shares);
    // Creates (id 0) or saves the record; its id.
    std::int64_t Save(const UserFileRow& file);
    void Delete(std::int64_t id);
    void AddView(std::int64_t id);
    // One like per account; repeated likes change nothing.
    void Like(std::int64_t id, std::int64_t accountId);

    // The stored names of the account's files, whose records are gone.
    std::vector<std::string> DeleteAccount(std::int64_t accountId);

private:
    GameDatabase& db_;
};

}  // namespace backend
