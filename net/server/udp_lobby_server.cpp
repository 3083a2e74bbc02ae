#include "net/server/udp_lobby_server.h"

#include <algorithm>
#include <chrono>

#include "base/clock.h"
#include "net/wire/messages.h"

namespace VlmNET {

UdpLobbyServer::~UdpLobbyServer() {
    // Destroying a std::thread that is still joinable would terminate the program, so the loop is
    // stopped and joined here.
    Stop();
}

bool UdpLobbyServer::Start(int32_t port) {
    Stop();
    files.LoadBanList();
    // Port 0 would only send: a lobby has to receive.
    udp_.options = udpOptions;
    if (port <= 0 || !udp_.Start(port)) return false;
    if (runThread) thread_.Start([this] { RunEveryMillisecond(thread_, [this] { Update(); }); });
    return true;
}

void UdpLobbyServer::Stop() {
    thread_.Stop();
    udp_.Stop();
    serverList.Clear();
}

void UdpLobbyServer::AddServer(const std::string& name, int32_t playerCount,
                               const IPEndPoint& internalAddress,
                               const IPEndPoint& externalAddress) {
    serverList.Add(name, playerCount, internalAddress, externalAddress, clock->UtcMilliseconds());
}

void UdpLobbyServer::RemoveServer(const IPEndPoint& internalAddress,
                                  const IPEndPoint& externalAddress) {
    serverList.Remove(internalAddress, externalAddress);
}

void UdpLobbyServer::Update() {
    serverList.Cleanup(clock->UtcMilliseconds());
    BufferRef buffer;
    std::optional<IPEndPoint> source;
    while (udp_.isActive() && udp_.ReceivePacket(buffer, source)) {
        if (source && buffer->size() > 0) ProcessDatagram(buffer, *source);
    }
}

void UdpLobbyServer::Reply(const BufferRef& packet, const IPEndPoint& target) {
    udp_.Send(packet, target);
}

// Anyone may register, but only the server itself may take its entry off the list: the
// datagram must come from one of its two addresses (or from this machine).
bool UdpLobbyServer::MaySpeakFor(const IPEndPoint& source, const IPEndPoint& internal,
                                 const IPEndPoint& external) {
    // Only addresses are compared; the ports may differ.
    return source.address.is_loopback() || source.address == internal.address ||
           source.address == external.address;
}

void UdpLobbyServer::ProcessDatagram(const BufferRef& buffer, const IPEndPoint& source) {
    if (!files.banList.empty() && files.banList.contains(source.address.to_string())) return;
    BinaryReader& reader = buffer->reader();
    reader.ClearFailure();
    // Stamped when handled, so a registration is never older than the datagram.
    const int64_t now = clock->UtcMilliseconds();
    Route({source, now}, reader);
}

namespace {

// The server's own port stays: only the address is learnt from the datagram.
void LearnAddress(IPEndPoint& external, const IPEndPoint& source) {
    if (LobbyServer::IsNoneAddress(external.address)) external.address = source.address;
}

}  // namespace

void UdpLobbyServer::OnAddServer(const Inbound& in, Msg::RequestAddServer& m) {
    Msg::ServerListEntry& e = m.server;
    if ((!files.banList.empty() && files.banList.contains(e.externalAddress.address.to_string())) ||
        files.IsBanned(e.name))
        return;
    LearnAddress(e.externalAddress, in.source);
    serverList.AddLimited(
        {e.name, e.playerCount, e.internalAddress, e.externalAddress, 0, in.source.address},
        in.now, maxServersPerAddress, maxServers);
}

void UdpLobbyServer::OnRemoveServer(const Inbound& in, Msg::RequestRemoveServer& m) {
    LearnAddress(m.externalAddress, in.source);
    if (MaySpeakFor(in.source, m.internalAddress, m.externalAddress))
        serverList.Remove(m.internalAddress, m.externalAddress);
}

void UdpLobbyServer::OnServerList(const Inbound& in, Msg::RequestServerList&) {
    BufferRef reply = BufferRef::Create();
    // Whatever the count, the answer must be one datagram a client can receive.
    constexpr size_t kFrameOverhead = 5;  // length field and identifier
    serverList.WriteTo(reply->BeginPacket(Packet::ResponseServerList),
                       UdpProtocol::kReceiveSize - kFrameOverhead);
    reply->EndPacket();
    Reply(reply, in.source);
}

void UdpLobbyServer::OnPing(const Inbound& in, Msg::RequestPing&) {
    Reply(Msg::MakePacket(Msg::ResponsePing{
              in.now, static_cast<uint16_t>(std::min<size_t>(serverList.size(), 0xFFFF))}),
          in.source);
}

}  // namespace VlmNET
