#pragma once
// How another player relates to the local user, as "contacts.php" numbers it.

namespace Velmora {

enum class eContactType {
    PendingRequest = -1,  // a request this user sent
    Friend = 0,
    Request = 1,  // a request received
    Ignore = 2,
    MinValue = 0,
    MaxValue = 2,
};

}  // namespace Velmora
