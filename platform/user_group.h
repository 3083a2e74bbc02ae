#pragma once
// Groups of players ("groups.php"): a named group with an owner, custom data and members.
// Anyone may list groups; only the owner saves or deletes one. Main thread only; every
// operation raises ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/record_list.h"
#include "platform/user.h"

namespace Velmora {

class UserGroup : public std::enable_shared_from_this<UserGroup> {
  public:
    virtual ~UserGroup() = default;

    // Every key is optional; "Owner" and "Users" are user records.
    virtual void FromHashtable(const nlohmann::json& record);

    // Groups owned by the account `idOwner` (or named `userNameOwner`), or joined by it
    // (LoadMembership). `page` and `limit` are sent when positive.
    template <class T = UserGroup>
    static void Load(VelmoraManager& manager, std::int64_t idOwner,
                     std::function<void(RecordList<T>)> done, int page = 0, int limit = 0) {
        PostForRecords<UserGroup, T>(manager, "groups.php",
                                     ListForm(manager, "IdOwner", std::to_string(idOwner), page, limit),
                                     std::move(done));
    }
    template <class T = UserGroup>
    static void Load(VelmoraManager& manager, const std::string& userNameOwner,
                     std::function<void(RecordList<T>)> done, int page = 0, int limit = 0) {
        PostForRecords<UserGroup, T>(manager, "groups.php",
                                     ListForm(manager, "UsernameOwner", userNameOwner, page, limit),
                                     std::move(done));
    }
    template <class T = UserGroup>
    static void LoadMembership(VelmoraManager& manager, std::int64_t idMember,
                               std::function<void(RecordList<T>)> done, int page = 0,
                               int limit = 0) {
        PostForRecords<UserGroup, T>(manager, "groups.php",
                                     ListForm(manager, "IdMember", std::to_string(idMember), page, limit),
                                     std::move(done));
    }
    template <class T = UserGroup>
    static void LoadMembership(VelmoraManager& manager, const std::string& userNameMember,
                               std::function<void(RecordList<T>)> done, int page = 0,
                               int limit = 0) {
        PostForRecords<UserGroup, T>(manager, "groups.php",
                                     ListForm(manager, "UsernameMember", userNameMember, page, limit),
                                     std::move(done));
    }

    // Creates the group (id 0) or saves it with `users` as its members; on success the group
    // is refreshed from the record the service answers.
    void Save(VelmoraManager& manager, ResultCallback done);
    void Delete(VelmoraManager& manager, ResultCallback done);
    // Adds or removes players; a player may join or leave by itself, the owner may add or
    // remove anyone.
    void Join(VelmoraManager& manager, const std::vector<std::shared_ptr<User>>& members,
              ResultCallback done);
    void Leave(VelmoraManager& manager, const std::vector<std::shared_ptr<User>>& members,
               ResultCallback done);

    std::int64_t id = 0;
    std::string name;
    std::int64_t idOwner = 0;
    std::shared_ptr<User> owner;
    nlohmann::json customData = nlohmann::json::object();
    std::vector<std::shared_ptr<User>> users;

  private:
    static VelmoraForm ListForm(VelmoraManager& manager, const char* field,
                                const std::string& value, int page, int limit);
    void SendMembers(VelmoraManager& manager, const char* action,
                     const std::vector<std::shared_ptr<User>>& members, ResultCallback done);
};

// The members as the form fields "IdUser" (every member has an id) or "Username".
void AddMemberFields(VelmoraForm& form, const std::vector<std::shared_ptr<User>>& members);

}  // namespace Velmora
