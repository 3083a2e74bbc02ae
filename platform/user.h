#pragma once
// A player's account with its login state and the account operations of "users.php".
//
// Users are owned by shared pointers (the operations keep the object alive until the answer
// arrives, and a login makes it the manager's local user). Every operation runs on the main
// thread, raises ExceptionVelmoraNotInitialized before the handshake has finished, and reports
// through its callback from a later VelmoraManager::Update. Operations that create users take
// the class to create as a type parameter, so the game gets its own subclass back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/contact_type.h"
#include "platform/platform_request.h"
#include "platform/profile.h"
#include "platform/search_filter.h"

namespace Velmora {

class VelmoraManager;
class User;

// The outcome of a list operation. `total` and `pages` are set when the service reports them.
template <class T>
struct UserList {
    bool success = false;
    std::string error;
    std::vector<std::shared_ptr<T>> users;
    std::int64_t total = 0;
    std::int64_t pages = 0;
};

using UserFactory = std::function<std::shared_ptr<User>()>;

template <class T>
UserFactory FactoryOf() {
    static_assert(std::is_base_of_v<User, T>, "users are created as User or a subclass of it");
    return [] { return std::make_shared<T>(); };
}

// The search of users by name, e-mail and custom data.
struct UserSearch {
    std::string userName;
    std::string email;
    std::vector<SearchCustomData> filters;
    bool onlineOnly = false;
    int page = 1;
    int limit = 10;
};

class User : public Profile, public std::enable_shared_from_this<User> {
  public:
    User() = default;
    explicit User(bool authenticated) : _authenticated(authenticated) {}

    bool authenticated() const { return _authenticated; }
    void setAuthenticated(bool value) { _authenticated = value; }
    bool underage() const { return false; }
    const std::vector<std::shared_ptr<Profile>>& friends() const { return _friends; }
    const std::vector<std::shared_ptr<Profile>>& requests() const { return _requests; }
    const std::vector<std::shared_ptr<Profile>>& ignored() const { return _ignored; }
    const std::vector<std::shared_ptr<Profile>>& pendingRequests() const { return _pendingRequests; }
    bool HasFriend(std::int64_t id) const;

    // Contacts ("contacts.php"). Replaces the list of `type` with the service's, as users of
    // class T; the flag tells whether that worked.
    template <class T = User>
    void LoadFriends(VelmoraManager& manager, eContactType type, std::function<void(bool)> done) {
        LoadContacts(manager, type, FactoryOf<T>(), std::move(done));
    }
    // How the user `id` relates to this one: (flag, type, the other user, message).
    using ContactCallback =
        std::function<void(bool, eContactType, std::shared_ptr<User>, const std::string&)>;
    template <class T = User>
    void GetContact(VelmoraManager& manager, std::int64_t id, ContactCallback done) {
        CheckContact(manager, id, FactoryOf<T>(), std::move(done));
    }
    // Local user only (else ExceptionOnlyLocalUser). The other user is named by `id` when it is
    // 1 or more, else by `userName`.
    void AddContact(VelmoraManager& manager, std::int64_t id, const std::string& userName,
                    eContactType type, ResultCallback done);
    void RemoveContact(VelmoraManager& manager, std::int64_t id, const std::string& userName,
                       ResultCallback done);

    // Copies the other user's record fields (not the login state) through FromHashtable, so
    // subclasses re-read their typed fields.
    void FromUser(const User& other);
    // Applies a record that the service answered for this user. A record of another account
    // (this user already has an id and the record names a different one) changes nothing and
    // gives false.
    bool Refresh(const nlohmann::json& record);

    // Logs in with userName() and password(); on success this user becomes the local user and,
    // with storeCredentials, the name and the hash that was sent are remembered.
    void Authenticate(VelmoraManager& manager, ResultCallback done);
    // Logs in with a password hash as stored (auto-login); remembers nothing new.
    void AuthenticateWithHash(VelmoraManager& manager, const std::string& passwordHash,
                              ResultCallback done);
    // A new guest account, logged in; its name is remembered with an empty password.
    void CreateGuest(VelmoraManager& manager, ResultCallback done);
    void AuthenticatePlatform(VelmoraManager& manager, const std::string& platformKey,
                              const std::string& platformId, ResultCallback done);

    // Creates the account (id below 1, sending the hash of `password`) or saves it; on success
    // the user is refreshed from the answer.
    void Update(VelmoraManager& manager, ResultCallback done);
    void Delete(VelmoraManager& manager, ResultCallback done);
    void ResetPassword(VelmoraManager& manager, ResultCallback done);
    // `code` is the reset code; the authenticated local user needs none.
    void ChangePassword(VelmoraManager& manager, const std::string& code,
                        const std::string& newPassword, ResultCallback done);
    // Local user only (else ExceptionOnlyLocalUser): gives the account a user name and
    // password, or links an external identity; on success the user is refreshed.
    void LinkAccount(VelmoraManager& manager, const std::string& userName,
                     const std::string& password, ResultCallback done);
    void LinkPlatform(VelmoraManager& manager, const std::string& platformKey,
                      const std::string& platformId, ResultCallback done);

    static void Delete(VelmoraManager& manager, const std::string& userName,
                       const std::string& password, ResultCallback done);
    static void ResetPassword(VelmoraManager& manager, std::int64_t id,
                              const std::string& userName, ResultCallback done);
    static void ChangePassword(VelmoraManager& manager, std::int64_t id,
                               const std::string& userName, const std::string& code,
                               const std::string& newPassword, ResultCallback done);
    // The flag is true when the service says such an account exists.
    static void Exists(VelmoraManager& manager, const std::string& userName,
                       const std::string& email, ResultCallback done);

    template <class T = User>
    static void Load(VelmoraManager& manager, const std::vector<std::int64_t>& ids,
                     std::function<void(UserList<T>)> done) {
        LoadRecords(manager, "Ids", JoinIds(ids), FactoryOf<T>(), Cast(std::move(done)));
    }
    template <class T = User>
    static void LoadByNames(VelmoraManager& manager, const std::vector<std::string>& names,
                            std::function<void(UserList<T>)> done) {
        LoadRecords(manager, "Usernames", Join(names), FactoryOf<T>(), Cast(std::move(done)));
    }
    // Refreshes each given user from the record with its id.
    static void Load(VelmoraManager& manager, const std::vector<std::shared_ptr<User>>& users,
                     std::function<void(bool)> done);
    template <class T = User>
    static void Search(VelmoraManager& manager, const UserSearch& search,
                       std::function<void(UserList<T>)> done) {
        SearchRecords(manager, search, FactoryOf<T>(), Cast(std::move(done)));
    }
    template <class T = User>
    static void Random(VelmoraManager& manager, const std::vector<SearchCustomData>& filters,
                       int count, std::function<void(UserList<T>)> done) {
        RandomRecords(manager, filters, count, FactoryOf<T>(), Cast(std::move(done)));
    }
    // Lists of different lengths log a warning and send nothing (no callback).
    template <class T = User>
    static void LoadPlatform(VelmoraManager& manager, const std::vector<std::string>& keys,
                             const std::vector<std::string>& ids,
                             std::function<void(UserList<T>)> done) {
        PlatformRecords(manager, keys, ids, FactoryOf<T>(), Cast(std::move(done)));
    }

    // Clear text as typed; only used to build requests.
    std::string password;

  private:
    using ListCallback = std::function<void(UserList<User>)>;

    template <class T>
    static ListCallback Cast(std::function<void(UserList<T>)> done) {
        return [done = std::move(done)](UserList<User> list) {
            if (!done) return;
            UserList<T> typed{list.success, std::move(list.error), {}, list.total, list.pages};
            for (auto& user : list.users) typed.users.push_back(std::static_pointer_cast<T>(user));
            done(std::move(typed));
        };
    }
    static std::string JoinIds(const std::vector<std::int64_t>& ids);
    static std::string Join(const std::vector<std::string>& texts);
    static void LoadRecords(VelmoraManager& manager, std::string_view field,
                            const std::string& value, UserFactory make, ListCallback done);
    static void SearchRecords(VelmoraManager& manager, const UserSearch& search,
                              UserFactory make, ListCallback done);
    static void RandomRecords(VelmoraManager& manager, const std::vector<SearchCustomData>& filters,
                              int count, UserFactory make, ListCallback done);
    static void PlatformRecords(VelmoraManager& manager, const std::vector<std::string>& keys,
                                const std::vector<std::string>& ids, UserFactory make,
                                ListCallback done);

    void LoadContacts(VelmoraManager& manager, eContactType type, UserFactory make,
                      std::function<void(bool)> done);
    void CheckContact(VelmoraManager& manager, std::int64_t id, UserFactory make,
                      ContactCallback done);
    std::vector<std::shared_ptr<Profile>>& ContactList(eContactType type);

    // Sends a login form; on success this user is authenticated and becomes the local user.
    void Login(VelmoraManager& manager, const VelmoraForm& form,
               std::function<void(bool)> remember, ResultCallback done);
    // Sends a form whose answer carries this user's record, and refreshes from it.
    void SendAndRefresh(VelmoraManager& manager, const VelmoraForm& form, ResultCallback done);
    void RequireLocal(const VelmoraManager& manager) const;

    std::vector<std::shared_ptr<Profile>> _friends;
    std::vector<std::shared_ptr<Profile>> _ignored;
    std::vector<std::shared_ptr<Profile>> _requests;
    std::vector<std::shared_ptr<Profile>> _pendingRequests;
    bool _authenticated = false;
};

}  // namespace Velmora
