#pragma once
// The "mail.php" actions. A player reads its own received and sent mail, the public mail
// others received, and sends to players or to a group it belongs to; a player that ignores
// the sender gets nothing, though the sender cannot tell.

#include "backend/account_store.h"
#include "backend/contact_store.h"
#include "backend/group_store.h"
#include "backend/mail_store.h"
#include "backend/platform_service.h"

namespace backend {

struct MailStores {
    MailStore& mail;
    AccountStore& accounts;
    GroupStore& groups;
    ContactStore& contacts;
};

void RegisterMail(PlatformService& service, MailStores stores);

}  // namespace backend
