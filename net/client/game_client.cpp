// GameClient: construction, properties, connecting and disconnecting, UDP, the send API and
// the lookups. Requests are in game_client_requests.cpp, packet handling in
// game_client_process.cpp.
#include "net/client/game_client.h"

#include <algorithm>

#include "base/clock.h"
#include "net/client/container_data.h"
#include "net/wire/log.h"

namespace VlmNET {

// The connection object doubles as the local Player, and shared ownership lets FindPlayer hand it
// out like a remote one. The server data starts as a bare version root, so it is never null here.
GameClient::GameClient()
    : protocol_(std::make_shared<TcpProtocol>()),
      udp_("Game Client"),
      serverData_(NewVersionRoot()) {
    serverDataGuard_.Record(serverData_.get());
}

// Raises no onLeaveChannel or onDisconnect, unlike DisconnectNow. The local server is detached
// first, while the connection it was attached to still exists.
GameClient::~GameClient() {
    if (localServer_) localServer_->DetachLocalClient();
    udp_.Stop();
    protocol_->Close(false);
}

// ---- Properties ----

bool GameClient::isConnected() const {
    // A local server counts as connected from the moment of attachment, even while the stage is
    // still Verifying.
    return protocol_->stage == TcpProtocol::Stage::Connected || localServer_ != nullptr;
}

std::optional<IPEndPoint> GameClient::tcpEndPoint() const {
    // Tests the stage rather than isConnected(), so a local attachment that is still Verifying
    // yields no endpoint.
    if (protocol_->stage != TcpProtocol::Stage::Connected) return std::nullopt;
    return protocol_->tcpEndPoint();
}

std::optional<IPEndPoint> GameClient::packetSourceIP() const {
    return packetSource_ ? packetSource_ : protocol_->tcpEndPoint();
}

void GameClient::playerName(const std::string& name) {
    if (name == protocol_->name) return;
    if (isConnected()) {
        Send(Msg::RequestSetName{name});
    } else {
        protocol_->name = name;
    }
}

void GameClient::serverData(std::shared_ptr<DataNode> tree) {
    if (!isAdmin_) return;
    // A null tree becomes a fresh version root. Every replacement of serverData_ in these
    // functions is followed by Record, so that the guard refers to the current tree and not to a
    // discarded one.
    serverData_ = tree ? std::move(tree) : NewVersionRoot();
    serverDataGuard_.Record(serverData_.get());
    Send(Msg::RequestSetServerData{"", Value(serverData_)});
}

void GameClient::noDelay(bool value) {
    if (value == protocol_->noDelay()) return;
    protocol_->noDelay(value);
    Send(Msg::RequestNoDelay{value});
}

// ---- Connection ----

void GameClient::DropConnection() {
    // A new connect empties the connection's queue, so the notice of a queued disconnect would
    // be lost with the state it should clear: an established connection is torn down now.
    if (isConnected()) {
        DisconnectNow();
    } else {
        protocol_->Disconnect(false);
    }
}

void GameClient::Connect(std::optional<IPEndPoint> externalIP,
                         std::optional<IPEndPoint> internalIP) {
    // The old connection goes first, so a call without an external address still ends it.
    DropConnection();
    if (!externalIP) {
        Log::Error("Expecting a valid IP address or a local server to be running");
        return;
    }
    // Must precede the protocol's Connect, so that the connection starts with the client's clock.
    protocol_->options.clock = clock;
    protocol_->Connect(externalIP, internalIP);
}

void GameClient::Connect(LocalServer* server) {
    DropConnection();
    Attach(server);
}

void GameClient::Attach(LocalServer* server) {
    if (!server) return;
    // Set before the handshake request. A null server returns above, leaving the client
    // disconnected after Connect has dropped the previous connection.
    localServer_ = server;
    server->AttachLocalClient(*protocol_);
    protocol_->stage = TcpProtocol::Stage::Verifying;
    SendRequestID();
}

void GameClient::SendRequestID() {
    const std::string& name = protocol_->name;
    // The "Guest" fallback goes only into the message; the stored name stays empty.
    Send(Msg::RequestID{kProtocolVersion, name.empty() ? "Guest" : name, protocol_->data});
}

void GameClient::Disconnect() {
    if (localServer_) {
        DisconnectNow();
    } else {
        protocol_->Disconnect(false);
    }
}

void GameClient::DisconnectNow() {
    if (onLeaveChannel) {
        // Channels leave from the back: with 1, 4 and 9 joined in that order, the callbacks get 9,
        // 4, 1. Each channel is popped before its callback, so lookups made there no longer find
        // it, and the shared_ptr copy keeps it alive until the callback returns. Testing for empty
        // on each pass tolerates a callback that changes the list.
        while (!channels_.empty()) {
            const std::shared_ptr<ClientChannel> last = channels_.back();
            last->isLeaving = true;
            channels_.pop_back();
            onLeaveChannel(last->id);
        }
    }
    channels_.clear();
    // Pending request callbacks, here and below, are dropped without being called, so code waiting
    // for an answer has to rely on onDisconnect.
    channelListCallbacks_.clear();
    playerDictionary_.clear();
    protocol_->Close(false);
    loadFileCallbacks_.clear();
    getFilesCallbacks_.clear();
    joiningChannels_.clear();
    isAdmin_ = false;
    exportCallbacks_.clear();
    importCallbacks_.clear();
    localTime_ = 0;

    if (localServer_) {
        LocalServer* server = localServer_;
        // Cleared before detaching, so that anything the detach triggers no longer sees an
        // attached server; the local copy is kept for the call.
        localServer_ = nullptr;
        server->DetachLocalClient();
        protocol_->sendQueue.reset();
        // What the server sent before it let go is of no use any more.
        protocol_->receiveQueue().Clear();
    }
    // The server's endpoint and the usable flag stay: a reconnect may reuse them.
    udp_.Stop();
    // Runs after the channels, players and admin flag are cleared but before the server data is
    // replaced, so handlers can still read the last tree.
    onDisconnect();
    serverData_ = NewVersionRoot();
    serverDataGuard_.Record(serverData_.get());
}

void GameClient::SetTimeout(int32_t seconds) {
    if (!isConnected()) return;
    Send(Msg::RequestSetTimeout{seconds});
}

void GameClient::Ping(const IPEndPoint& target, OnPing::Function callback) {
    // The callback is replaced even when isActive is false, in which case EndSend sends nothing.
    onPing.Set(std::move(callback));
    pingTime_ = clock->UtcMilliseconds();
    BeginSend(Packet::RequestPing);
    EndSend(target);
}

// ---- UDP ----

bool GameClient::StartUDP(int32_t port) {
    if (localServer_) return false;
    // A dual-stack listener needs a dual-stack UDP socket to reach IPv6 servers.
    const bool ipv6 = listenerInterface.is_v6() &&
                      udpOptions.bindInterface.is_v4();
    udp_.options = udpOptions;
    const bool started = ipv6 ? udp_.Start(port, asio::ip::address_v6::any()) : udp_.Start(port);
    if (!started) return false;
    if (isConnected()) SendSetUDP(static_cast<uint16_t>(port));
    return true;
}

void GameClient::StopUDP() {
    if (!udp_.isActive()) return;
    // Port 0 tells the server that UDP is off. Unlike DisconnectNow, this also forgets the
    // endpoint and the usable flag, so unreliable sends go by TCP from here on.
    if (isConnected()) SendSetUDP(0);
    udp_.Stop();
    serverUdpEndPoint_.reset();
    udpIsUsable_ = false;
}

void GameClient::SendSetUDP(uint16_t port) {
    Send(Msg::RequestSetUDP{port});
}

void GameClient::SendActivateUDP() {
    if (!serverUdpEndPoint_ || !udp_.isActive()) return;
    // Outside the statistics and regardless of isActive: the server needs it to open the path.
    const BufferRef b = Msg::MakePacket(Msg::RequestActivateUDP{protocol_->id.load()});
    udp_.Send(b, *serverUdpEndPoint_);
}

// ---- Send API ----

BinaryWriter& GameClient::BeginSend(uint8_t id) {
    // Starting a packet abandons one not yet ended. A callback that sends between BeginSend and
    // EndSend would therefore replace the outer packet.
    sendBuffer_ = BufferRef::Create();
    return sendBuffer_->BeginPacket(id);
}

void GameClient::CancelSend() { sendBuffer_.Reset(); }

BufferRef GameClient::TakeSendBuffer() {
    BufferRef b = std::move(sendBuffer_);
    // Leaves no packet under construction, so a second EndSend without a BeginSend gets null and
    // does nothing.
    sendBuffer_ = BufferRef();
    if (!b) return b;
    ++sentPacketsCounter_;
    b->EndPacket();
    // The size is read after EndPacket, once the packet is finished. Packets are counted even if
    // the caller then drops them because isActive is false.
    sentBytesCounter_ += b->size();
    return b;
}

void GameClient::EndSend(bool forced) {
    BufferRef b = TakeSendBuffer();
    if (b && (isActive || forced)) protocol_->SendTcpPacket(b, false);
}

void GameClient::EndSend(int32_t /*channelID*/, bool reliable) {
    BufferRef b = TakeSendBuffer();
    if (!b || !isActive) return;
    // An unreliable packet needs all three: UDP proven usable, a known server endpoint and a
    // running socket. If one is missing it falls back to TCP and is not lost. The channel id plays
    // no part in the choice.
    if (!reliable && udpIsUsable_ && serverUdpEndPoint_ && udp_.isActive()) {
        udp_.Send(b, *serverUdpEndPoint_);
    } else {
        protocol_->SendTcpPacket(b, false);
    }
}

void GameClient::EndSend(int32_t port) {
    BufferRef b = TakeSendBuffer();
    if (b && isActive) udp_.Broadcast(*b, port);
}

void GameClient::EndSend(const IPEndPoint& target) {
    BufferRef b = TakeSendBuffer();
    if (b && isActive) udp_.Send(b, target);
}

// ---- Lookups ----

std::shared_ptr<ClientChannel> GameClient::FindChannel(int32_t channelID, bool create) {
    for (const auto& c : channels_) {
        if (c->id == channelID) return c;
    }
    if (!create) return nullptr;
    // Appending keeps channels_ in join order, which the name lookup and the teardown order depend
    // on.
    return channels_.emplace_back(std::make_shared<ClientChannel>(channelID));
}

ClientChannel* GameClient::GetChannel(int32_t channelID, bool create) {
    return FindChannel(channelID, create).get();
}

std::shared_ptr<Player> GameClient::FindPlayer(int32_t playerID, bool create) {
    // Checked before the connection test, so the local player is found by its own id even when
    // offline.
    if (playerID == protocol_->id) return protocol_;
    if (!isConnected()) return nullptr;
    auto it = playerDictionary_.find(playerID);
    // An entry whose player has id 0 counts as unknown; with `create` it is replaced by a new
    // player under the requested id.
    if (it != playerDictionary_.end() && it->second->id != 0) return it->second;
    if (!create) return nullptr;
    auto p = std::make_shared<Player>("Guest", playerID);
    playerDictionary_[playerID] = p;
    return p;
}

Player* GameClient::GetPlayer(int32_t playerID, bool create) {
    return FindPlayer(playerID, create).get();
}

Player* GameClient::GetPlayer(const std::string& name) const {
    // Channels in join order, their players in join order: the dictionary's own order.
    for (const auto& c : channels_) {
        for (const auto& p : c->players) {
            if (p && p.get() != protocol_.get() && p->name == name) return p.get();
        }
    }
    // Reaches players who are known but in none of the channels, such as those made by a lookup
    // with `create`.
    for (const auto& [id, p] : playerDictionary_) {
        if (p->name == name) return p.get();
    }
    return nullptr;
}

Player* GameClient::GetHost(int32_t channelID) const {
    if (!isConnected()) return nullptr;
    for (const auto& c : channels_) {
        if (c->id == channelID) return c->host.get();
    }
    return nullptr;
}

bool GameClient::IsJoiningChannel(int32_t channelID) const {
    return std::find(joiningChannels_.begin(), joiningChannels_.end(), channelID) !=
           joiningChannels_.end();
}

bool GameClient::IsInChannel(int32_t channelID) const {
    // A channel still being joined does not count, even if its record is already in channels_.
    if (!isConnected() || IsJoiningChannel(channelID)) return false;
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const auto& c) { return c->id == channelID; });
}

DataNode* GameClient::GetServerData(const std::string& path) const {
    return serverData_ ? serverData_->GetHierarchy(path) : nullptr;
}

void GameClient::RebuildPlayerDictionary() {
    playerDictionary_.clear();
    for (const auto& c : channels_) {
        for (const auto& p : c->players) {
            // The dictionary holds remote players only; the local one is the connection.
            if (p && p.get() != protocol_.get()) playerDictionary_.emplace(p->id, p);
        }
    }
}

int64_t GameClient::Stopwatch() const {
    // Only differences between two readings are meaningful; don't mix them with the
    // UtcMilliseconds times used for pings.
    return stopwatchClock ? stopwatchClock() : clock->NowMilliseconds();
}

}  // namespace VlmNET
