#pragma once
// Mail: one row a message, and one delivery a recipient with its own read mark and deletion;
// the sender's copy is deleted apart from the deliveries. Thread-safe through the shared
// GameDatabase.

#include <cstdint>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

enum class MailBox { Received = 0, Sent = 1, Both = 2, Unread = 3 };

struct MailRow {
    std::int64_t id = 0;
    std::int64_t senderId = 0;
    std::int64_t groupId = 0;
    std::string subject;
    std::string message;
    bool isPublic = false;
    std::int64_t sentAt = 0;       // Unix seconds
    std::int64_t readAt = 0;       // 0: unread (for a sent mail: its one recipient's mark)
    std::int64_t recipientId = 0;  // the viewer's delivery, else the one recipient; 0: several
    std::int64_t otherId = 0;      // conversations: the other player
};

struct MailFilter {
    MailBox box = MailBox::Received;
    std::int64_t viewer = 0;       // whose box
    bool publicOnly = false;       // someone else's received box: its public mail only
    std::int64_t senderId = 0;     // 0: any
    std::int64_t recipientId = 0;  // sent mail to this player; 0: any
    std::int64_t groupId = 0;      // 0: any
};

struct MailCountRow {
    std::int64_t senderId = 0;
    std::int64_t groupId = 0;
    std::int64_t read = 0;
    std::int64_t unread = 0;
};

class MailStore {
public:
    explicit MailStore(GameDatabase& db);

    // Stores the mail and delivers it to `recipients`; its id.
    std::int64_t Send(const MailRow& mail, const std::vector<std::int64_t>& recipients);
    // Newest first; one page.
    std::vector<MailRow> List(const MailFilter& filter, std::int64_t limit, std::int64_t offset);
    std::int64_t Count(const MailFilter& filter);
    // The viewer's deliveries and sent mails, newest first, each with the other player.
    std::vector<MailRow> ConversationRows(std::int64_t viewer, std::int64_t limit);
    // The viewer's received mail per sender and group, limited to these senders or groups
    // when any are given.
    std::vector<MailCountRow> Counts(std::int64_t viewer, const std::vector<std::int64_t>& senders,
                                     const std::vector<std::int64_t>& groups);

    // Sets the read mark of the viewer's delivery (0: unread); false when it has none.
    bool Mark(std::int64_t viewer, std::int64_t mailId, std::int64_t readAt);
    // Marks read every delivery of the viewer from these senders or to these groups.
    void MarkFrom(std::int64_t viewer, const std::vector<std::int64_t>& senders,
                  const std::vector<std::int64_t>& groups, std::int64_t readAt);
    // Deletes the viewer's delivery and its copy as the sender; false when it has neither.
    bool Delete(std::int64_t viewer, std::int64_t mailId);

    void DeleteAccount(std::int64_t accountId);

private:
    GameDatabase& db_;
};

}  // namespace backend
