#include "platform/user.h"

#include "platform/credential_store.h"
#include "platform/protocol/json_text.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kUsers = "users.php";
constexpr const char* kNoRecord = "The service answered no user record";
constexpr const char* kOtherAccount = "The service answered for another account";

// The request form's JSON text of a custom-data table.
std::string TableText(const nlohmann::json& table) {
    // Anything but an object, such as null or an array, is sent as an empty object, and invalid
    // UTF-8 is replaced instead of making dump throw.
    return (table.is_object() ? table : nlohmann::json::object())
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Callers may pass no callback; invoking an empty std::function would throw.
void Call(const ResultCallback& done, bool success, const std::string& text) {
    if (done) done(success, text);
}

}  // namespace

bool User::HasFriend(std::int64_t id) const {
    for (const auto& profile : _friends) {
        if (profile && profile->idLong() == id) return true;
    }
    return false;
}

// Copies by way of the record form, so whatever ToHashtable leaves out is not carried over.
void User::FromUser(const User& other) { FromHashtable(other.ToHashtable()); }

// Applies a record only if its Id is at least 1 and fits this user. A user whose id is still 0
// takes on whichever account is answered, while user 7 accepts Id 7 and refuses Id 8. Both checks
// come before FromHashtable, so a refused record changes nothing.
bool User::Refresh(const nlohmann::json& record) {
    auto id = ParseInt64(MemberText(record, "Id").value_or(""));
    if (!record.is_object() || !id || *id < 1) return false;
    if (idLong() > 0 && *id != idLong()) return false;
    FromHashtable(record);
    return true;
}

// Compares object identity, not ids: a second User object for the same account is refused too.
void User::RequireLocal(const VelmoraManager& manager) const {
    if (manager.localUser().get() != this) throw ExceptionOnlyLocalUser();
}

// Shared end of the sign-in paths. The captured self keeps the user alive until the answer, so the
// user must be owned by a shared_ptr. On failure the local user stays as it was, and both
// callbacks still run with false.
void User::Login(VelmoraManager& manager, const VelmoraForm& form,
                 std::function<void(bool)> remember, ResultCallback done) {
    auto self = shared_from_this();
    SendAndRefresh(manager, form,
                   [self, &manager, remember = std::move(remember), done = std::move(done)](
                       bool success, const std::string& text) {
                       // SendAndRefresh has already applied the record, so the manager receives a
                       // user with its id and name filled in.
                       if (success) {
                           self->_authenticated = true;
                           manager.SetLocalUser(self);
                       }
                       // Runs before done, so the caller's callback already finds the credentials
                       // stored. Sign-ins that store nothing pass an empty function.
                       if (remember) remember(success);
                       Call(done, success, text);
                   });
}

void User::Authenticate(VelmoraManager& manager, ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "login");
    std::string hash = VelmoraManager::EncryptMD5(password);
    form.AddField("Username", userName());
    form.AddField("Password", hash);
    // Copied before sending because the refresh may overwrite the name; the stored pair is then
    // the one that was used to sign in.
    std::string name = userName();
    Login(manager, form,
          [&manager, name, hash](bool success) {
              if (success) manager.StoreUserCredentials(name, hash);
          },
          std::move(done));
}

// The hash goes into the form unchanged, since hashing it a second time would give a different
// value. Nothing is stored on success.
void User::AuthenticateWithHash(VelmoraManager& manager, const std::string& passwordHash,
                                ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "login");
    form.AddField("Username", userName());
    form.AddField("Password", passwordHash);
    Login(manager, form, {}, std::move(done));
}

void User::CreateGuest(VelmoraManager& manager, ResultCallback done) {
    RequireInitialized(manager);
    auto self = shared_from_this();
    Login(manager, ActionForm(manager, "create_guest"),
          [&manager, self](bool success) {
              // The name is read here and not before sending, because the request carries none and
              // the refresh has just applied the answered record.
              if (success) manager.StoreUserCredentials(self->userName(), "");
          },
          std::move(done));
}

void User::AuthenticatePlatform(VelmoraManager& manager, const std::string& platformKey,
                                const std::string& platformId, ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "login_platform");
    form.AddField("PlatformKey", platformKey);
    form.AddField("PlatformId", platformId);
    Login(manager, form, {}, std::move(done));
}

// Success needs three things in turn: a successful result, a JSON object in its message, and a
// record that Refresh accepts. If either of the last two is missing, the result is turned into a
// failure with its own text, so done does not report success for a user that was not refreshed.
void User::SendAndRefresh(VelmoraManager& manager, const VelmoraForm& form, ResultCallback done) {
    auto self = shared_from_this();
    Post(manager, kUsers, form,
         [self, done = std::move(done)](const std::string& text, const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             if (result.success) {
                 auto record = ParseJsonObject(result.message.value_or(""));
                 if (!record) {
                     result = {false, kNoRecord, {}, {}};
                 } else if (!self->Refresh(*record)) {
                     result = {false, kOtherAccount, {}, {}};
                 }
             }
             Call(done, result.success, result.text);
         });
}

void User::Update(VelmoraManager& manager, ResultCallback done) {
    RequireInitialized(manager);
    // An id below 1 means the account does not exist yet. Once a create succeeds, the refresh
    // fills in the id, so the next call sends an update. The password goes along only on create;
    // later changes go through ChangePassword.
    VelmoraForm form = ActionForm(manager, idLong() < 1 ? "create" : "update");
    if (idLong() < 1) {
        form.AddField("Password", VelmoraManager::EncryptMD5(password));
    } else {
        form.AddField("Id", id());
    }
    form.AddField("Username", userName());
    // An empty address is left out, so clearing the field locally is not passed on to the service.
    if (!email.empty()) form.AddField("Email", email);
    form.AddField("CustomData", TableText(customData));
    form.AddField("AppCustomData", TableText(appCustomData));
    SendAndRefresh(manager, form, std::move(done));
}

// The password member must hold the plain text, because the overload hashes it.
void User::Delete(VelmoraManager& manager, ResultCallback done) {
    Delete(manager, userName(), password, std::move(done));
}

void User::Delete(VelmoraManager& manager, const std::string& userName,
                  const std::string& password, ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "delete");
    form.AddField("Username", userName);
    form.AddField("Password", VelmoraManager::EncryptMD5(password));
    PostForResult(manager, kUsers, form, std::move(done));
}

void User::ResetPassword(VelmoraManager& manager, ResultCallback done) {
    ResetPassword(manager, idLong(), userName(), std::move(done));
}

void User::ResetPassword(VelmoraManager& manager, std::int64_t id, const std::string& userName,
                         ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "reset_pwd");
    // The id wins over the name: id 7 with "ann" sends only the id, id 0 with "ann" only the name.
    if (id >= 1) {
        form.AddField("Id", std::to_string(id));
    } else if (!userName.empty()) {
        form.AddField("Username", userName);
    }
    PostForResult(manager, kUsers, form, std::move(done));
}

void User::ChangePassword(VelmoraManager& manager, const std::string& code,
                          const std::string& newPassword, ResultCallback done) {
    ChangePassword(manager, idLong(), userName(), code, newPassword, std::move(done));
}

void User::ChangePassword(VelmoraManager& manager, std::int64_t id, const std::string& userName,
                          const std::string& code, const std::string& newPassword,
                          ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "change_pwd");
    form.AddField("Password", VelmoraManager::EncryptMD5(newPassword));
    const auto& local = manager.localUser();
    // Decides whether the change concerns the signed-in account. With local user 7, id 7 matches
    // whatever the name says, id 8 does not, and id 0 falls back to comparing names, where an
    // empty name matches nobody. For the local account the form carries neither an identity nor
    // the code, so the code argument is ignored.
    bool isLocal = local->authenticated() &&
                   (id >= 1 ? id == local->idLong() : !userName.empty() && userName == local->userName());
    if (!isLocal) {
        if (id >= 1) {
            form.AddField("Id", std::to_string(id));
        } else {
            form.AddField("Username", userName);
        }
        form.AddField("Code", code);
    }
    PostForResult(manager, kUsers, form, std::move(done));
}

void User::Exists(VelmoraManager& manager, const std::string& userName, const std::string& email,
                  ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "exists");
    if (!userName.empty()) form.AddField("Username", userName);
    if (!email.empty()) form.AddField("Email", email);
    Post(manager, kUsers, form,
         [done = std::move(done)](const std::string& text, const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             // The flag given to done means that the account exists, so false covers a failed
             // request as well as a negative answer.
             bool exists = result.success && ParseBool(result.text).value_or(false);
             Call(done, exists, result.text);
         });
}

void User::LinkAccount(VelmoraManager& manager, const std::string& userName,
                       const std::string& password, ResultCallback done) {
    RequireInitialized(manager);
    RequireLocal(manager);
    VelmoraForm form = ActionForm(manager, "link_account");
    std::string hash = VelmoraManager::EncryptMD5(password);
    form.AddField("Username", userName);
    form.AddField("Password", hash);
    // The guest's remembered empty password stops working once the account has one.
    SendAndRefresh(manager, form,
                   [&manager, userName, hash, done = std::move(done)](bool success,
                                                                      const std::string& text) {
                       // Name and hash were captured by value, so they outlast the caller's
                       // arguments. A failed link leaves the stored credentials alone.
                       if (success) manager.StoreUserCredentials(userName, hash);
                       Call(done, success, text);
                   });
}

void User::LinkPlatform(VelmoraManager& manager, const std::string& platformKey,
                        const std::string& platformId, ResultCallback done) {
    RequireInitialized(manager);
    RequireLocal(manager);
    VelmoraForm form = ActionForm(manager, "link_platform");
    form.AddField("PlatformKey", platformKey);
    form.AddField("PlatformId", platformId);
    // The local user already has an id after signing in, so an answer for a different account is
    // reported as a failure.
    SendAndRefresh(manager, form, std::move(done));
}

}  // namespace Velmora
