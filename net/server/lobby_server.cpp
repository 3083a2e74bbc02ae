#include "net/server/lobby_server.h"

namespace VlmNET {

bool LobbyServer::IsNoneAddress(const IPAddress& address) {
    if (address.is_v4()) return address.to_v4() == asio::ip::address_v4::broadcast();
    // The IPv6 form of "none" is the all-zero address.
    return address.to_v6().is_unspecified();
}

}  // namespace VlmNET
