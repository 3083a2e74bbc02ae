/*
 * Sends one request datagram to the lobby and turns the replies into the stored list. Start has to
 * succeed first, because Request does nothing while no socket is open. Neither call waits for an
 * answer: the owner polls Update, which drains the received packets, skips those it cannot use and
 * reports whether the list was replaced.
 */
#include "net/client/udp_server_list_reader.h"

#include "base/clock.h"
#include "net/wire/messages.h"

namespace VlmNET {

UdpServerListReader::UdpServerListReader(IPEndPoint lobby) : lobby_(std::move(lobby)) {}

bool UdpServerListReader::Start() {
    // The socket must be of the lobby's address family, or it could not exchange datagrams with
    // it.
    const IPAddress any = lobby_.address.is_v6() ? IPAddress(asio::ip::address_v6::any())
                                                 : IPAddress(asio::ip::address_v4::any());
    // Port 0 would only send; try a few random ports until one is free.
    for (int attempt = 0; attempt < 20; ++attempt)
        if (udp_.Start(Tools::randomPort() + attempt, any)) return true;
    return false;
}

void UdpServerListReader::Stop() {
    udp_.Stop();
}

void UdpServerListReader::Request() {
    if (isActive()) udp_.Send(Msg::MakePacket(Msg::RequestServerList{}), lobby_);
}

bool UdpServerListReader::Update() {
    bool updated = false;
    BufferRef buffer;
    std::optional<IPEndPoint> source;
    while (udp_.ReceivePacket(buffer, source)) {
        if (!source || *source != lobby_ || buffer->size() == 0) continue;
        BinaryReader& reader = buffer->reader();
        reader.ClearFailure();
        // Reading the type byte also moves the reader to the message body that ReadMessage
        // expects.
        if (static_cast<Packet>(reader.ReadByte()) != Packet::ResponseServerList) continue;
        auto answer = Msg::ReadMessage<Msg::ResponseServerList>(reader);
        // A list of another game, or a malformed one, leaves ours as it is.
        if (!answer || answer->list.gameID != Msg::kGameID) continue;
        const int64_t now = clock->UtcMilliseconds();
        list_.Clear();
        for (const Msg::ServerListEntry& e : answer->list.entries)
            list_.Add(e.name, e.playerCount, e.internalAddress, e.externalAddress, now);
        updated = true;
    }
    return updated;
}

}  // namespace VlmNET
