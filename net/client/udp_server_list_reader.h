// UdpServerListReader: fetches the server list from a UdpLobbyServer — one request datagram,
// one answer datagram. Only answers from the lobby endpoint that was asked are taken, so
// nobody else on the network can slip a forged list in.
//
// Threads: one owner thread calls everything; the socket layer receives in the background.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "net/wire/server_list.h"
#include "net/wire/tools.h"
#include "net/wire/udp_protocol.h"

namespace VlmNET {

class UdpServerListReader {
  public:
    explicit UdpServerListReader(IPEndPoint lobby);

    // Where the entries' receive times come from; must outlive the reader.
    const vlm::Clock* clock = &vlm::SystemClock::Instance();

    // Opens a receiving socket on a free port of the lobby's address family; false when none
    // could be opened.
    bool Start();
    void Stop();
    bool isActive() const { return udp_.port() > 0; }
    int32_t port() const { return udp_.listeningPort(); }
    const IPEndPoint& lobby() const { return lobby_; }

    // Asks the lobby for its list.
    void Request();
    // Takes the answers that arrived: the latest replaces the list. True when one did.
    bool Update();

    // The servers of the last answer.
    const ServerList& list() const { return list_; }

  private:
    UdpProtocol udp_{"Server List"};
    IPEndPoint lobby_;
    ServerList list_;
};

}  // namespace VlmNET
