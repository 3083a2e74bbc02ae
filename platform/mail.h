#pragma once
// Mail between players, or to a group ("mail.php"): lists by box, sending, read marks,
// conversations and counts. Main thread only; every operation raises
// ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/record_list.h"
#include "platform/user.h"
#include "platform/user_group.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {

enum class eMailList { Received = 0, Sent = 1, Both = 2, Unread = 3 };

// One row of a count answer: the mails of one sender, or to one group, read and unread.
struct MailCount {
    std::int64_t idSender = 0;
    std::int64_t idGroup = 0;
    int read = 0;
    int unread = 0;
    void FromHashtable(const nlohmann::json& record);
};

// The filters of a mail list; ids of 0 mean any.
struct MailQuery {
    eMailList type = eMailList::Received;
    std::int64_t idRecipient = 0;
    std::int64_t idSender = 0;
    std::int64_t idGroup = 0;
    int page = 1;
    int limit = 10;
};

class Mail;

// The mails exchanged with one player or in one group, newest first.
struct MailConversation {
    std::shared_ptr<User> user;        // the other player, for a conversation between two
    std::shared_ptr<UserGroup> group;  // the group, for a group's mail
    std::vector<std::shared_ptr<Mail>> mails;
    int unread = 0;
};

class Mail {
  public:
    virtual ~Mail() = default;

    // Every key is optional; dates that are missing or bad give the minimum date.
    virtual void FromHashtable(const nlohmann::json& record);
    bool isRead() const { return readDate != 0; }

    template <class T = Mail>
    static void Load(VelmoraManager& manager, const MailQuery& query,
                     std::function<void(RecordList<T>)> done) {
        PostForRecords<Mail, T>(manager, "mail.php", ListForm(manager, query), std::move(done));
    }

    // To the players `ids` and `userNames`, or, with a group id of 1 or more, to the group.
    static void Send(VelmoraManager& manager, const std::vector<std::int64_t>& ids,
                     const std::vector<std::string>& userNames, std::int64_t groupId,
                     const std::string& subject, const std::string& message, bool isPublic,
                     ResultCallback done);
    static void SendMessage(VelmoraManager& manager, std::int64_t recipientId,
                            const std::string& subject, const std::string& message,
                            ResultCallback done);
    static void SendMailToGroup(VelmoraManager& manager, std::int64_t groupId,
                                const std::string& subject, const std::string& message,
                                ResultCallback done);

    static void Read(VelmoraManager& manager, std::int64_t mailId, ResultCallback done);
    // Marks every mail of these senders and groups read.
    static void Read(VelmoraManager& manager, const std::vector<std::int64_t>& senderIds,
                     const std::vector<std::int64_t>& groupIds, ResultCallback done);
    static void Unread(VelmoraManager& manager, std::int64_t mailId, ResultCallback done);
    static void Delete(VelmoraManager& manager, std::int64_t mailId, ResultCallback done);

    struct Conversations {
        bool success = false;
        std::string error;
        std::vector<MailConversation> conversations;
        std::int64_t total = 0;
    };
    static void LoadConversations(VelmoraManager& manager,
                                  std::function<void(Conversations)> done);

    struct Counts {
        bool success = false;
        std::string error;
        std::vector<MailCount> counts;
    };
    // Read and unread counts of the received mail, per sender and group; empty lists count all.
    static void Count(VelmoraManager& manager, const std::vector<std::int64_t>& senderIds,
                      const std::vector<std::int64_t>& groupIds, std::function<void(Counts)> done);

    std::int64_t id = 0;
    Ticks sendDate = 0;  // UTC; 0 is the minimum date
    Ticks readDate = 0;
    std::string subject;
    std::string message;
    bool isPublic = false;
    std::shared_ptr<User> fromUser;
    std::shared_ptr<User> toUser;
    std::int64_t idGroup = 0;
    std::shared_ptr<UserGroup> toGroup;

  private:
    static VelmoraForm ListForm(VelmoraManager& manager, const MailQuery& query);
};

}  // namespace Velmora
