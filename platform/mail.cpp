/*
 * Turns mail operations into form posts to one script and turns the answers back into objects.
 * Operations that only report an outcome end in PostForResult, with PostWithId as the shortcut for
 * those naming a single mail. LoadConversations and Count need the rows of the answer, so they
 * post with their own handler, which reads the text through ReadListAnswer and builds the result
 * there.
 */
#include "platform/mail.h"

#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kMail = "mail.php";

// Null means the record held no nested object under the key, which lets callers tell an absent
// user from one whose fields are all at their defaults.
std::shared_ptr<User> UserFrom(const nlohmann::json& record, const char* key) {
    auto nested = ReadRecord(record, key);
    if (!nested) return nullptr;
    auto user = std::make_shared<User>();
    user->FromHashtable(*nested);
    return user;
}

std::shared_ptr<UserGroup> GroupFrom(const nlohmann::json& record, const char* key) {
    auto nested = ReadRecord(record, key);
    if (!nested) return nullptr;
    auto group = std::make_shared<UserGroup>();
    group->FromHashtable(*nested);
    return group;
}

void PostWithId(VelmoraManager& manager, const char* action, std::int64_t mailId,
                ResultCallback done) {
    PostForResult(manager, kMail, IdForm(manager, action, mailId), std::move(done));
}

}  // namespace

void MailCount::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "IdSender", idSender);
    ReadField(record, "IdGroup", idGroup);
    ReadField(record, "Read", read);
    ReadField(record, "Unread", unread);
}

void Mail::FromHashtable(const nlohmann::json& record) {
    // Anything but an object leaves the mail untouched. Without this return, the unconditional
    // date assignments below would reset both dates.
    if (!record.is_object()) return;
    ReadField(record, "Id", id);
    // Dates are assigned even when the key is absent, unlike the nested users below. Reading a
    // record without "ReadDate" into a mail already read sets readDate to 0, and isRead() turns
    // false.
    sendDate = ReadDate(record, "SendDate");
    readDate = ReadDate(record, "ReadDate");
    ReadField(record, "Subject", subject);
    ReadField(record, "Message", message);
    ReadField(record, "IsPublic", isPublic);
    // An absent user keeps the earlier one. A present one replaces the pointer instead of updating
    // the object, so code still holding the old User sees no change.
    if (auto user = UserFrom(record, "From")) fromUser = std::move(user);
    if (auto user = UserFrom(record, "To")) toUser = std::move(user);
    ReadField(record, "IdGroup", idGroup);
    if (auto group = GroupFrom(record, "ToGroup")) toGroup = std::move(group);
}

// Load evaluates this as an argument of its post call, so the exception for a missing handshake
// leaves Load before any request is made.
VelmoraForm Mail::ListForm(VelmoraManager& manager, const MailQuery& query) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "list");
    // The enum travels as its number, for example Unread as "3", so renumbering eMailList changes
    // what is requested.
    form.AddField("Type", std::to_string(static_cast<int>(query.type)));
    form.AddField("IdRecipient", std::to_string(query.idRecipient));
    form.AddField("IdSender", std::to_string(query.idSender));
    form.AddField("IdGroup", std::to_string(query.idGroup));
    form.AddField("Limit", std::to_string(query.limit));
    form.AddField("Page", std::to_string(query.page));
    return form;
}

void Mail::Send(VelmoraManager& manager, const std::vector<std::int64_t>& ids,
                const std::vector<std::string>& userNames, std::int64_t groupId,
                const std::string& subject, const std::string& message, bool isPublic,
                ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "send");
    // A group takes precedence over players: with groupId 7 and ids {1, 2} only IdGroup=7 is sent
    // and both lists are dropped. Zero and negative group ids select the player branch, where an
    // empty list adds no field at all.
    if (groupId < 1) {
        if (!ids.empty()) form.AddField("Id", JoinList(ids));
        if (!userNames.empty()) form.AddField("Username", JoinList(userNames));
    } else {
        form.AddField("IdGroup", std::to_string(groupId));
    }
    form.AddField("Subject", subject);
    form.AddField("Message", message);
    form.AddField("IsPublic", isPublic ? "1" : "0");
    PostForResult(manager, kMail, form, std::move(done));
}

void Mail::SendMessage(VelmoraManager& manager, std::int64_t recipientId,
                       const std::string& subject, const std::string& message,
                       ResultCallback done) {
    // Group id 0 selects the player branch of Send, and the empty name list leaves the id as the
    // sole recipient.
    Send(manager, {recipientId}, {}, 0, subject, message, false, std::move(done));
}

void Mail::SendMailToGroup(VelmoraManager& manager, std::int64_t groupId,
                           const std::string& subject, const std::string& message,
                           ResultCallback done) {
    Send(manager, {}, {}, groupId, subject, message, false, std::move(done));
}

void Mail::Read(VelmoraManager& manager, std::int64_t mailId, ResultCallback done) {
    PostWithId(manager, "read", mailId, std::move(done));
}

// Uses the same "read" action as the overload for one mail; the fields sent tell them apart. Both
// fields are added even when their list is empty, unlike the recipients in Send.
void Mail::Read(VelmoraManager& manager, const std::vector<std::int64_t>& senderIds,
                const std::vector<std::int64_t>& groupIds, ResultCallback done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "read");
    form.AddField("IdSender", JoinList(senderIds));
    form.AddField("IdGroup", JoinList(groupIds));
    PostForResult(manager, kMail, form, std::move(done));
}

void Mail::Unread(VelmoraManager& manager, std::int64_t mailId, ResultCallback done) {
    PostWithId(manager, "unread", mailId, std::move(done));
}

void Mail::Delete(VelmoraManager& manager, std::int64_t mailId, ResultCallback done) {
    PostWithId(manager, "delete", mailId, std::move(done));
}

void Mail::LoadConversations(VelmoraManager& manager, std::function<void(Conversations)> done) {
    RequireInitialized(manager);
    Post(manager, kMail, ActionForm(manager, "list_conv"),
         [done = std::move(done)](const std::string& text, const std::string& error) {
             ListAnswer answer = ReadListAnswer(text, error);
             // Aggregate initialization follows the declaration order of Conversations, so its
             // members must not be reordered alone. The total is taken from the answer and need
             // not equal the number of rows read here.
             Conversations list{answer.success, answer.error, {}, answer.total};
             for (const nlohmann::json& row : answer.records) {
                 MailConversation conversation;
                 conversation.user = UserFrom(row, "User");
                 conversation.group = GroupFrom(row, "Group");
                 ReadField(row, "Unread", conversation.unread);
                 for (const nlohmann::json& record : ReadRecords(row, "Mails")) {
                     // The mail is appended first and filled in place. These are plain Mail
                     // objects; only Load lets the caller choose a derived type.
                     conversation.mails.push_back(std::make_shared<Mail>());
                     conversation.mails.back()->FromHashtable(record);
                 }
                 list.conversations.push_back(std::move(conversation));
             }
             // The callback also runs for a failed answer, with success and error copied from it,
             // so callers must check success before using the list.
             if (done) done(std::move(list));
         });
}

void Mail::Count(VelmoraManager& manager, const std::vector<std::int64_t>& senderIds,
                 const std::vector<std::int64_t>& groupIds, std::function<void(Counts)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "count");
    form.AddField("IdSender", JoinList(senderIds));
    form.AddField("IdGroup", JoinList(groupIds));
    Post(manager, kMail, form,
         [done = std::move(done)](const std::string& text, const std::string& error) {
             ListAnswer answer = ReadListAnswer(text, error);
             Counts counts{answer.success, answer.error, {}};
             for (const nlohmann::json& row : answer.records) {
                 // Each row starts from the zeros of MailCount and is filled inside the vector,
                 // without a temporary.
                 counts.counts.emplace_back().FromHashtable(row);
             }
             if (done) done(std::move(counts));
         });
}

}  // namespace Velmora
