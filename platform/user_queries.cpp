// The class-wide user look-ups of "users.php": load by ids or names, search, random picks and
// look-up by linked sign-in identity.

#include "platform/protocol/json_text.h"
#include "platform/user.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kUsers = "users.php";

// Users built from an array of records.
template <class Records>
std::vector<std::shared_ptr<User>> BuildUsers(const Records& records,
                                              const UserFactory& make) {
    // Order follows the records. An element that does not resolve to an object is skipped, so
    // three elements with one of them unusable give two users.
    std::vector<std::shared_ptr<User>> users;
    for (const nlohmann::json& item : records) {
        auto record = NestedJson(item);
        if (!record || !record->is_object()) continue;
        // The factory is called only after the record has passed the check, and it decides which
        // class of user gets filled.
        auto user = make();
        user->FromHashtable(*record);
        users.push_back(std::move(user));
    }
    return users;
}

// Shared by the search, random and platform look-ups. The totals are taken from the answer and not
// counted from the users built, so they can differ from the size of the delivered list.
void PostForList(VelmoraManager& manager, const VelmoraForm& form, UserFactory make,
                 std::function<void(UserList<User>)> done) {
    Post(manager, kUsers, form,
         [make = std::move(make), done = std::move(done)](const std::string& text,
                                                          const std::string& error) {
             ListAnswer answer = ReadListAnswer(text, error);
             UserList<User> list{answer.success, answer.error, {}, answer.total, answer.pages};
             list.users = BuildUsers(answer.records, make);
             if (done) done(std::move(list));
         });
}

// When FiltersJson yields nothing, "CustomData" is left out of the form altogether.
void AddFilters(VelmoraForm& form, const std::vector<SearchCustomData>& filters) {
    if (auto json = FiltersJson(filters)) form.AddField("CustomData", *json);
}

}  // namespace

// Writes the ids in decimal for a single form field: {7, 12} becomes "7,12", and an empty list
// gives an empty string.
std::string User::JoinIds(const std::vector<std::int64_t>& ids) {
    std::vector<std::string> texts;
    for (std::int64_t id : ids) texts.push_back(std::to_string(id));
    return Join(texts);
}

std::string User::Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ',';
        joined += text;
    }
    return joined;
}

// The "load" action answers a standard result whose message carries the user array as JSON text,
// so this look-up unpacks it here and does not go through PostForList.
void User::LoadRecords(VelmoraManager& manager, std::string_view field, const std::string& value,
                       UserFactory make, ListCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "load");
    form.AddField(field, value);
    Post(manager, kUsers, form,
         [make = std::move(make), done = std::move(done)](const std::string& text,
                                                          const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             UserList<User> list;
             list.success = result.success;
             list.error = result.success ? "" : result.text;
             if (result.success) {
                 // The message is wrapped as a JSON string because NestedJson takes a JSON value;
                 // a missing message counts as empty text.
                 auto records = NestedJson(nlohmann::json(result.message.value_or("")));
                 if (records && records->is_array()) {
                     list.users = BuildUsers(*records, make);
                 } else {
                     // A reported success without an array becomes a failure, so a successful
                     // result does come with a list, though it may be empty.
                     list = {false, "The service answered no user list", {}, 0, 0};
                 }
             }
             // Counts the users actually built, after unusable records were skipped; a failed load
             // gives 0.
             list.total = static_cast<std::int64_t>(list.users.size());
             if (done) done(std::move(list));
         });
}

// Refreshes existing objects in place: their ids are loaded and each returned record is copied
// into the users with the same id. Users that the answer does not mention keep their data. The
// entries must not be null.
void User::Load(VelmoraManager& manager, const std::vector<std::shared_ptr<User>>& users,
                std::function<void(bool)> done) {
    std::vector<std::int64_t> ids;
    for (const auto& user : users) ids.push_back(user->idLong());
    // The callback holds its own copy of the shared pointers, which keeps the users alive until
    // the answer arrives.
    Load<User>(manager, ids, [users, done = std::move(done)](UserList<User> list) {
        for (const auto& record : list.users) {
            // The search goes on after a match, so two objects standing for the same account are
            // both updated.
            for (const auto& user : users) {
                if (user->idLong() == record->idLong()) user->FromUser(*record);
            }
        }
        if (done) done(list.success);
    });
}

// Limit and page are sent with every search; the other criteria go in only when set, so an empty
// name does not narrow the result.
void User::SearchRecords(VelmoraManager& manager, const UserSearch& search, UserFactory make,
                         ListCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "search");
    form.AddField("Limit", std::to_string(search.limit));
    form.AddField("Page", std::to_string(search.page));
    if (search.onlineOnly) form.AddField("Online", "1");
    if (!search.userName.empty()) form.AddField("Username", search.userName);
    if (!search.email.empty()) form.AddField("Email", search.email);
    AddFilters(form, search.filters);
    PostForList(manager, form, std::move(make), std::move(done));
}

void User::RandomRecords(VelmoraManager& manager, const std::vector<SearchCustomData>& filters,
                         int count, UserFactory make, ListCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "random");
    AddFilters(form, filters);
    form.AddField("Count", std::to_string(count));
    PostForList(manager, form, std::move(make), std::move(done));
}

// The two lists are parallel, entry i of one belonging to entry i of the other, so their lengths
// must match. Keys {"a", "b"} and ids {"1", "2"} go out as "a,b" and "1,2".
void User::PlatformRecords(VelmoraManager& manager, const std::vector<std::string>& keys,
                           const std::vector<std::string>& ids, UserFactory make,
                           ListCallback done) {
    RequireInitialized(manager);
    if (keys.size() != ids.size()) {
        manager.Log(LogLevel::Warning, "Platform Key and Id arrays must have the same length");
        return;
    }
    VelmoraForm form = ActionForm(manager, "search_platform");
    form.AddField("PlatformKeys", Join(keys));
    form.AddField("PlatformIds", Join(ids));
    PostForList(manager, form, std::move(make), std::move(done));
}

}  // namespace Velmora
