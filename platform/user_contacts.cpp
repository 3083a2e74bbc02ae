// The local user's contacts of "contacts.php": friends, requests sent and received, ignored
// players.

#include "platform/protocol/json_text.h"
#include "platform/record_fields.h"
#include "platform/user.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kContacts = "contacts.php";

// The type travels as its decimal enum value, the same numbering that CheckContact casts back from
// "State".
std::string TypeText(eContactType type) { return std::to_string(static_cast<int>(type)); }

// Names the other user by id when there is one, else by name.
void AddTarget(VelmoraForm& form, std::int64_t id, const std::string& userName) {
    // Real ids start at 1, so 0 or a negative id means unknown. Callers make sure beforehand that
    // the name is not empty in that case.
    if (id >= 1) {
        form.AddField("Id", std::to_string(id));
    } else {
        form.AddField("Username", userName);
    }
}

}  // namespace

// Gives a reference to the member itself, so LoadContacts can clear and fill it in place. A type
// without a case of its own lands in the friends list.
std::vector<std::shared_ptr<Profile>>& User::ContactList(eContactType type) {
    switch (type) {
        case eContactType::PendingRequest: return _pendingRequests;
        case eContactType::Request: return _requests;
        case eContactType::Ignore: return _ignored;
        default: return _friends;
    }
}

// Asks by this user's own id and does not call RequireLocal, so it also runs for a user who is not
// the local one.
void User::LoadContacts(VelmoraManager& manager, eContactType type, UserFactory make,
                        std::function<void(bool)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "list");
    form.AddField("Id", id());
    form.AddField("State", TypeText(type));
    // The user must already be owned by a shared pointer, or shared_from_this throws. The captured
    // copy keeps the lists alive until the answer arrives.
    auto self = shared_from_this();
    Post(manager, kContacts, form,
         [self, type, make = std::move(make), done = std::move(done)](const std::string& text,
                                                                      const std::string& error) {
             ListAnswer answer = ReadListAnswer(text, error);
             // A failed answer leaves the earlier list as it was, while a successful one without
             // records empties it.
             if (answer.success) {
                 auto& list = self->ContactList(type);
                 list.clear();
                 for (const nlohmann::json& record : answer.records) {
                     auto user = make();
                     user->FromHashtable(record);
                     list.push_back(std::move(user));
                 }
             }
             if (done) done(answer.success);
         });
}

// Here "Id" is the other user's id. The answer goes straight to the callback and changes nothing
// in this user, so the lambda holds no pointer to it.
void User::CheckContact(VelmoraManager& manager, std::int64_t id, UserFactory make,
                        ContactCallback done) {
    RequireInitialized(manager);
    // Nothing is sent for such an id, and the callback runs before this method returns.
    if (id < 1) {
        if (done) done(false, eContactType::Friend, nullptr, "Missing user Id or Username");
        return;
    }
    VelmoraForm form = ActionForm(manager, "check");
    form.AddField("Id", std::to_string(id));
    Post(manager, kContacts, form,
         [make = std::move(make), done = std::move(done)](const std::string& text,
                                                          const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             int state = 0;
             std::shared_ptr<User> other;
             // State and user are read whenever there is an answer, even if its result is a
             // failure, so the flag and the other values are independent.
             if (result.answer) {
                 ReadField(*result.answer, "State", state);
                 if (auto record = ReadRecord(*result.answer, "User")) {
                     other = make();
                     other->FromHashtable(*record);
                 }
             }
             // Only -1 to 2 are cast: 2 is kept, while 3 or -2 becomes Friend. Callers must look
             // at the flag too, since Friend can also stand for an unusable state.
             auto type = state >= -1 && state <= 2 ? static_cast<eContactType>(state)
                                                   : eContactType::Friend;
             if (done) done(result.success, type, std::move(other), result.text);
         });
}

// Wrong state or a wrong user raises an exception, but a missing target is reported through the
// callback. The lists held here stay as they are until LoadContacts fetches them again.
void User::AddContact(VelmoraManager& manager, std::int64_t id, const std::string& userName,
                      eContactType type, ResultCallback done) {
    RequireInitialized(manager);
    RequireLocal(manager);
    // One of the two is enough: id 0 with a name passes and is sent as "Username".
    if (id < 1 && userName.empty()) {
        if (done) done(false, "No user");
        return;
    }
    VelmoraForm form = ActionForm(manager, "save");
    AddTarget(form, id, userName);
    form.AddField("State", TypeText(type));
    PostForResult(manager, kContacts, form, std::move(done));
}

// Takes no contact type, so the form names just the target. An entry already loaded into a list
// stays there until that list is loaded again.
void User::RemoveContact(VelmoraManager& manager, std::int64_t id, const std::string& userName,
                         ResultCallback done) {
    RequireInitialized(manager);
    RequireLocal(manager);
    if (id < 1 && userName.empty()) {
        if (done) done(false, "No user");
        return;
    }
    VelmoraForm form = ActionForm(manager, "delete");
    AddTarget(form, id, userName);
    PostForResult(manager, kContacts, form, std::move(done));
}

}  // namespace Velmora
