/*
 * Polls a lobby over UDP and merges its answers into the shared server list. Update starts the
 * socket on its first run, passes waiting datagrams through the sender check to Process, ages out
 * old entries, and sends the next request only in a frame where the list did not change. OnDisable
 * releases the socket and the request, and the next Begin builds them again.
 */
#include "net/objects/vlm_udp_lobby_client.h"

#include "base/clock.h"
#include "net/server/game_server.h"
#include "net/wire/messages.h"
#include "net/wire/received_packet.h"

namespace VlmNET {

namespace {

int32_t RandomPort() {
    // For a non-negative tick count this gives 10000 to 59999; a remainder of 12345 gives port
    // 22345.
    return 10000 + static_cast<int32_t>(vlm::SystemClock::Instance().UtcTicks() % 50000);
}

// IPv4 addresses seen through an IPv6 socket compare as their IPv4 selves.
IPAddress Plain(const IPAddress& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

}  // namespace

void VlmUdpLobbyClient::OnEnable() {
    begun_ = false;
}

void VlmUdpLobbyClient::Begin() {
    begun_ = true;
    // Built once and sent again for each ask; OnDisable resets it, so the next start makes a new
    // one.
    if (!request) request = Msg::MakePacket(Msg::RequestServerList{GameServer::gameID});
    std::string error;
    remoteEndPoint = ResolveRemote(error);
    // If the first port cannot be opened, one more is tried. The added 1 makes it differ even when
    // the clock still reads the same tick.
    if (!protocol.isActive() && !protocol.Start(RandomPort())) protocol.Start(RandomPort() + 1);
    if (!remoteEndPoint) protocol.Error(std::nullopt, error);
}

bool VlmUdpLobbyClient::FromLobby(const std::optional<IPEndPoint>& source) const {
    // The transport reports its own failures without a sender (or from port 0).
    if (!source || source->port == 0) return true;
    if (!remoteEndPoint) return false;
    // Answers to a broadcast come from each lobby's own address, never from the broadcast address,
    // so there is nothing to compare with.
    if (remoteEndPoint->address == IPAddress(asio::ip::address_v4::broadcast())) return true;
    return source->port == remoteEndPoint->port &&
           Plain(source->address) == Plain(remoteEndPoint->address);
}

bool VlmUdpLobbyClient::Process(Buffer& buffer, const std::optional<IPEndPoint>& source) {
    // Checked before the packet is opened, so a stranger's datagram can change neither the error
    // nor the list.
    if (!FromLobby(source)) return false;
    const std::optional<Packet> id = OpenReceived(buffer);
    if (!id) return false;
    BinaryReader& reader = buffer.reader();
    if (*id == Packet::Error) {
        SetError(reader.ReadString());
        return true;
    }
    if (*id != Packet::ResponseServerList) return false;
    const int64_t now = Now();
    if (!shared().knownServers.ReadFrom(reader, now)) return false;
    SetActive(true);
    // The next ask is counted from the answer, not from the request that led to it.
    nextSend = now + kAskIntervalMs;
    shared().knownServers.Cleanup(now);
    return true;
}

void VlmUdpLobbyClient::Update() {
    if (!begun_) Begin();
    bool changed = false;
    BufferRef buffer;
    std::optional<IPEndPoint> source;
    while (protocol.ReceivePacket(buffer, source)) {
        changed |= Process(*buffer, source);
    }
    const int64_t now = Now();
    // Cleanup stands first so that it runs even when a packet already changed the list; the other
    // order would skip it.
    if (shared().knownServers.Cleanup(now) || changed) {
        RaiseChange();
        return;
    }
    if (remoteEndPoint && nextSend < now && protocol.isActive()) {
        nextSend = now + kAskIntervalMs;
        protocol.Send(request, *remoteEndPoint);
    }
}

void VlmUdpLobbyClient::OnDisable() {
    SetActive(false);
    Clear();
    protocol.Stop();
    request.Reset();
    begun_ = false;
    RaiseChange();
}

void VlmUdpLobbyClient::OnApplicationPause(bool paused) {
    if (paused && isActive()) {
        // Remembered so that resuming starts only a client that pausing had stopped.
        reEnable = true;
        OnDisable();
    } else if (!paused && reEnable) {
        reEnable = false;
        Begin();
    }
}

}  // namespace VlmNET
