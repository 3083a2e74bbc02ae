/*
 * Turns mail requests into store calls and the stored rows into JSON answers. RegisterMail wraps
 * each handler in a login check, so the handlers take the user id as nonzero, and that id is the
 * one whose mail they read or change. Sending first resolves the recipients, then stores one mail
 * with a delivery for each of them. Paged lists and conversations both build their mails through
 * MailRecord, which looks up the sender, the recipient and the group. A field that does not parse
 * is answered with a failure before the mail store is called.
 */
#include "backend/mail_service.h"

#include <algorithm>
#include <map>

#include "backend/groups_service.h"
#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::size_t kMaxSubject = 256;
constexpr std::size_t kMaxMessage = 16 * 1024;
// Bounds the id list and the name list one by one, and then the two together.
constexpr std::size_t kMaxRecipients = 100;
// Counts deliveries, not mails: a mail the player sent to 50 group members takes 50 of these rows.
// Conversations and unread counts cover what lies within them.
constexpr std::int64_t kConversationRows = 2000;
constexpr std::size_t kMailsPerConversation = 20;

// Zero values become absent fields: no "ReadDate" while unread, no "To" when the row has no single
// recipient. "IdGroup" is written even when it is 0, and a group that is not found leaves out
// "ToGroup" alone.
nlohmann::ordered_json MailRecord(const MailRow& row, const MailStores& stores) {
    nlohmann::ordered_json record;
    record["Id"] = row.id;
    record["SendDate"] = DateText(row.sentAt);
    if (row.readAt != 0) record["ReadDate"] = DateText(row.readAt);
    record["Subject"] = row.subject;
    record["Message"] = row.message;
    record["IsPublic"] = row.isPublic;
    record["From"] = PublicRecordOf(stores.accounts, row.senderId);
    if (row.recipientId != 0) record["To"] = PublicRecordOf(stores.accounts, row.recipientId);
    record["IdGroup"] = row.groupId;
    if (row.groupId != 0) {
        auto group = stores.groups.Find(row.groupId);
        if (group) record["ToGroup"] = GroupRecord(*group, stores.accounts, false);
    }
    return record;
}

// The recipients of a send: the players named, or the owner and members of the group; the
// sender is left out, and so is whoever ignores it.
std::optional<std::vector<std::int64_t>> Recipients(const ActionRequest& request, const MailStores& stores,
                                                    std::int64_t groupId, std::string& error) {
    std::int64_t me = request.userId();
    std::vector<std::int64_t> ids;
    if (groupId != 0) {
        auto group = stores.groups.Find(groupId);
        // A group that does not exist and one the player is not in get the same answer, so the
        // answer does not tell them apart.
        if (!group || !stores.groups.Belongs(groupId, me)) {
            error = "You are not in this group";
            return std::nullopt;
        }
        ids = group->members;
        // The owner is kept apart from the members, so it is added here; should it be in both, the
        // duplicate goes below.
        ids.push_back(group->ownerId);
        std::erase(ids, me);
    } else {
        auto byId = ParseIdList(request.Field("Id"), kMaxRecipients);
        auto byName = ParseNameList(request.Field("Username"), kMaxRecipients);
        // Both stay empty when either list fails to parse, so a malformed list and a failed lookup
        // end in the same error.
        std::optional<std::vector<Account>> named, more;
        if (byId && byName) {
            named = FindAccounts(stores.accounts, *byId, {});
            more = FindAccounts(stores.accounts, {}, *byName);
        }
        if (!named || !more) {
            error = "Unknown recipient";
            return std::nullopt;
        }
        for (const auto* list : {&*named, &*more}) {
            for (const Account& account : *list) ids.push_back(account.id);
        }
        // Counted before duplicates are removed: 60 accounts by id and 50 by name make 110 and are
        // refused, even if they overlap.
        if (ids.empty() || ids.size() > kMaxRecipients) {
            error = "No recipient";
            return std::nullopt;
        }
    }
    // std::unique drops equal neighbours, so the ids must be sorted first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // The lookup asks how the recipient regards the sender, so the order of the two ids matters.
    // The list may end up empty here; that is not an error, and the mail is still stored and its
    // id returned.
    std::erase_if(ids, [&](std::int64_t id) {
        return stores.contacts.Find(id, me) == ContactState::Ignore;
    });
    return ids;
}

nlohmann::ordered_json Send(const ActionRequest& request, const MailStores& stores) {
    std::int64_t me = request.userId();
    auto groupId = IdField(request, "IdGroup");
    if (!groupId) return Failure("Invalid request");
    MailRow mail;
    mail.senderId = me;
    mail.groupId = *groupId;
    mail.subject = request.Field("Subject");
    mail.message = request.Field("Message");
    mail.isPublic = request.Field("IsPublic") == "1";
    mail.sentAt = request.now;
    // Sizes are in bytes, so text with multi-byte characters reaches the limit with fewer
    // characters.
    if (mail.subject.size() > kMaxSubject || mail.message.size() > kMaxMessage) {
        return Failure("The mail is too long");
    }
    std::string error;
    auto recipients = Recipients(request, stores, mail.groupId, error);
    if (!recipients) return Failure(error);
    return Success(std::to_string(stores.mail.Send(mail, *recipients)));
}

nlohmann::ordered_json List(const ActionRequest& request, const MailStores& stores) {
    std::int64_t me = request.userId();
    // An empty type means 0, the received box. The accepted range 0 to 3 must match the values of
    // MailBox, since the number is cast to it below.
    auto type = Velmora::ParseInt64(request.Field("Type").empty() ? "0" : request.Field("Type"));
    auto recipient = IdField(request, "IdRecipient");
    auto sender = IdField(request, "IdSender");
    auto group = IdField(request, "IdGroup");
    auto page = ReadPage(request, 20, 100);
    if (!type || *type < 0 || *type > 3 || !recipient || !sender || !group || !page) {
        return Failure("Invalid request");
    }
    // Filled by position: box, viewer, publicOnly, senderId, recipientId, groupId. A new member in
    // MailFilter shifts these values.
    MailFilter filter{static_cast<MailBox>(*type), me, false, *sender, 0, *group};
    // For the sent box another player's id narrows the player's own mail; for the other boxes it
    // changes whose box is read. Player 7 asking for type 3 with recipient 9 gets the public mail
    // 9 received, read or not, because the box is reset to Received.
    if (*recipient != 0 && *recipient != me) {
        if (filter.box == MailBox::Sent) {
            filter.recipientId = *recipient;
        } else {
            // Someone else's box: only what was sent to it in public.
            filter = {MailBox::Received, *recipient, true, *sender, 0, *group};
        }
    }
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const MailRow& row : stores.mail.List(filter, page->limit, page->offset())) {
        results.push_back(MailRecord(row, stores));
    }
    // The total uses the same filter as the page, so the two describe the same set of mails.
    return PagedList(std::move(results), stores.mail.Count(filter), page->limit);
}

nlohmann::ordered_json Conversations(const ActionRequest& request, const MailStores& stores) {
    std::int64_t me = request.userId();
    struct Conversation {
        std::int64_t userId = 0;
        std::int64_t groupId = 0;
        std::vector<MailRow> mails;
        std::int64_t unread = 0;
    };
    std::vector<Conversation> conversations;  // newest first
    // Maps a conversation to its position in the vector. The key is (0, group) for group mail and
    // (player, 0) otherwise, so mail from all senders in a group falls into one conversation.
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> index;
    for (const MailRow& row : stores.mail.ConversationRows(me, kConversationRows)) {
        auto key = row.groupId != 0 ? std::pair(std::int64_t{0}, row.groupId) : std::pair(row.otherId, std::int64_t{0});
        // The position is valid because a new key is followed at once by the push_back. Rows for
        // player 5, group 3 and player 5 again give positions 0, 1 and 0; as rows come newest
        // first, so do the conversations.
        auto [it, added] = index.try_emplace(key, conversations.size());
        if (added) conversations.push_back({key.first, key.second, {}, 0});
        Conversation& conversation = conversations[it->second];
        bool mine = row.recipientId == me;
        // Counted before the limit on shown mails, so the number can exceed the mails listed. Rows
        // the player sent never count.
        if (mine && row.readAt == 0) ++conversation.unread;
        // A group mail the player sent comes back once for each recipient, all under the same key,
        // and must be shown once.
        bool seen = std::any_of(conversation.mails.begin(), conversation.mails.end(),
                                [&](const MailRow& m) { return m.id == row.id; });
        if (!seen && conversation.mails.size() < kMailsPerConversation) {
            MailRow shown = row;
            if (row.groupId != 0 && !mine) shown.recipientId = 0;  // a group mail has no one "To"
            conversation.mails.push_back(std::move(shown));
        }
    }
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const Conversation& conversation : conversations) {
        nlohmann::ordered_json row;
        if (conversation.groupId != 0) {
            auto group = stores.groups.Find(conversation.groupId);
            row["IdGroup"] = conversation.groupId;
            // A group that is not found is sent as null, while its id and mails stay in the
            // answer.
            row["Group"] = group ? GroupRecord(*group, stores.accounts, false) : nlohmann::ordered_json();
        } else {
            row["User"] = PublicRecordOf(stores.accounts, conversation.userId);
        }
        row["Unread"] = conversation.unread;
        nlohmann::ordered_json mails = nlohmann::ordered_json::array();
        for (const MailRow& mail : conversation.mails) mails.push_back(MailRecord(mail, stores));
        row["Mails"] = std::move(mails);
        results.push_back(std::move(row));
    }
    return WholeList(std::move(results));
}

// The "IdSender" and "IdGroup" lists of read and count.
bool SenderAndGroupLists(const ActionRequest& request, std::vector<std::int64_t>& senders,
                         std::vector<std::int64_t>& groups) {
    auto s = ParseIdList(request.Field("IdSender"), 1000);
    auto g = ParseIdList(request.Field("IdGroup"), 1000);
    if (!s || !g) return false;
    senders = std::move(*s);
    groups = std::move(*g);
    return true;
}

}  // namespace

// MailStores holds references, and each handler keeps a copy of them, so the four stores must
// outlive the service.
void RegisterMail(PlatformService& service, MailStores stores) {
    auto signedIn = [](auto handler) {
        return [handler](const ActionRequest& request) {
            return request.userId() == 0 ? NotLoggedIn() : handler(request);
        };
    };
    service.Register("mail.php", "send", signedIn([stores](const ActionRequest& r) { return Send(r, stores); }));
    service.Register("mail.php", "list", signedIn([stores](const ActionRequest& r) { return List(r, stores); }));
    service.Register("mail.php", "list_conv",
                     signedIn([stores](const ActionRequest& r) { return Conversations(r, stores); }));
    service.Register("mail.php", "read", signedIn([stores](const ActionRequest& request) {
        // An "Id" marks one mail and wins over the lists, which are then not looked at.
        if (!request.Field("Id").empty()) {
            auto id = IdField(request, "Id");
            return id && stores.mail.Mark(request.userId(), *id, request.now) ? Success() : Failure("No such mail");
        }
        std::vector<std::int64_t> senders, groups;
        // Two empty lists must be refused here: the store takes them as no restriction and would
        // mark the whole received box read.
        if (!SenderAndGroupLists(request, senders, groups) || (senders.empty() && groups.empty())) {
            return Failure("Invalid request");
        }
        stores.mail.MarkFrom(request.userId(), senders, groups, request.now);
        return Success();
    }));
    service.Register("mail.php", "unread", signedIn([stores](const ActionRequest& request) {
        auto id = IdField(request, "Id");
        // A read time of 0 is the unread mark.
        return id && stores.mail.Mark(request.userId(), *id, 0) ? Success() : Failure("No such mail");
    }));
    service.Register("mail.php", "delete", signedIn([stores](const ActionRequest& request) {
        auto id = IdField(request, "Id");
        return id && stores.mail.Delete(request.userId(), *id) ? Success() : Failure("No such mail");
    }));
    service.Register("mail.php", "count", signedIn([stores](const ActionRequest& request) {
        std::vector<std::int64_t> senders, groups;
        // Unlike in "read", two empty lists are allowed and count the received mail of all senders
        // and groups.
        if (!SenderAndGroupLists(request, senders, groups)) return Failure("Invalid request");
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        for (const MailCountRow& row : stores.mail.Counts(request.userId(), senders, groups)) {
            nlohmann::ordered_json count;
            count["IdSender"] = row.senderId;
            count["IdGroup"] = row.groupId;
            count["Read"] = row.read;
            count["Unread"] = row.unread;
            results.push_back(std::move(count));
        }
        return WholeList(std::move(results));
    }));
}

}  // namespace backend
