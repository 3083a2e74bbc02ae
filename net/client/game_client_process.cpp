// GameClient: the per-frame drain of both transports and the handling of every server message.
//
// Payloads come from the network: every read is checked, and a short or malformed payload is
// dropped before it changes any state or raises any callback. Callbacks may change the client
// (leave, disconnect); what a handler still needs afterwards is held by shared pointer.
#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "net/client/container_data.h"
#include "net/client/game_client.h"
#include "net/wire/log.h"

namespace VlmNET {
namespace {

// IPv4 addresses seen through a dual-stack socket arrive as v4-mapped IPv6 addresses.
IPAddress Unmapped(const IPAddress& a) {
    // to_v6() throws for a v4 address, so is_v6() has to be tested first. Plain v4 and unmapped v6
    // addresses come back as they are.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    }
    return a;
}

// Both sides are unmapped, so a server address learnt over TCP equals a datagram's source even
// when just one of them is in mapped form.
bool SameEndPoint(const IPEndPoint& a, const IPEndPoint& b) {
    return a.port == b.port && Unmapped(a.address) == Unmapped(b.address);
}

// Removes and returns the callback stored under `key`; an empty one when there is none.
template <typename Map, typename Key>
typename Map::mapped_type Take(Map& callbacks, const Key& key) {
    auto it = callbacks.find(key);
    if (it == callbacks.end()) return {};
    typename Map::mapped_type callback = std::move(it->second);
    // The entry goes before the caller runs the callback, so the callback may file a new request
    // under the same key, and a second answer finds nothing.
    callbacks.erase(it);
    return callback;
}

}  // namespace

void GameClient::ProcessPackets() {
    const int64_t now = clock->UtcMilliseconds();
    // Zero means there is no previous call to measure from. The unsigned cast lets one comparison
    // catch both cases: a clock set back by 1 ms turns into a huge gap.
    if (localTime_ != 0 &&
        static_cast<uint64_t>(now - localTime_) > static_cast<uint64_t>(kMaxFrameGapMs)) {
        // Suspended for too long, or the clock went backwards: the server has given up on us.
        // The gap is forgotten so that the next call handles the resulting notice.
        Disconnect();
        localTime_ = 0;
        return;
    }
    localTime_ = now;

    if (!localServer_) {
        // A ping waits for the last answer and for more than the interval: sent at 1000 with an
        // interval of 4000, the next is due at 5001. pingTime_ is set before sending because
        // HandlePing measures from it.
        if (isActive && protocol_->stage == TcpProtocol::Stage::Connected && canPing_ &&
            pingTime_ + kPingIntervalMs < localTime_) {
            canPing_ = false;
            pingTime_ = localTime_;
            Send(Msg::RequestPing{});
        }
    } else {
        ping_ = 0;
        pingTime_ = localTime_;
    }

    // Taken before both loops, so time spent on datagrams counts against the join budget too.
    stopwatchStart_ = Stopwatch();
    bool keepGoing = true;

    // Datagrams first: they are the freshest state.
    BufferRef buffer;
    std::optional<IPEndPoint> source;
    // isActive is tested on each pass because a callback may switch the client off; packets not
    // yet fetched then wait for a later call.
    while (keepGoing && isActive && udp_.port() > 0 && udp_.ReceivePacket(buffer, source)) {
        // The transport's own errors may come without a source; they still are datagrams.
        keepGoing = ProcessPacket(*buffer, source.value_or(IPEndPoint{}));
    }

    while (keepGoing && isActive && protocol_->ReceivePacket(buffer)) {
        ++receivedPacketsCounter_;
        receivedBytesCounter_ += buffer->size();
        keepGoing = ProcessPacket(*buffer, std::nullopt);
        buffer.Reset();
        // Tested after handling, so a slow packet cannot stall the queue for good. With a budget
        // of 20 ms and 15 ms per packet, the call stops after the second one, at 30 ms.
        if (!joiningChannels_.empty() && Stopwatch() - stopwatchStart_ > kJoinBudgetMs) break;
    }

    if (nextStatsTime_ < localTime_) {
        ResetPacketCount();
    }
}

// Publishes the running counters as the figures of the finished window and starts the next one.
// The new window is dated from localTime_, not from the old end, so a late frame does not close
// several windows in a row.
void GameClient::ResetPacketCount() {
    sentPackets_ = sentPacketsCounter_;
    sentBytes_ = sentBytesCounter_;
    receivedPackets_ = receivedPacketsCounter_;
    receivedBytes_ = receivedBytesCounter_;
    sentPacketsCounter_ = sentBytesCounter_ = 0;
    receivedPacketsCounter_ = receivedBytesCounter_ = 0;
    nextStatsTime_ = localTime_ + 1000;
}

// False comes only from a route that ends the frame; ignored and malformed packets return true.
// packetSource_ is set first because HandleError and HandlePing use it to tell a datagram from a
// stream packet.
bool GameClient::ProcessPacket(Buffer& buffer, const std::optional<IPEndPoint>& source) {
    packetSource_ = source;
    if (buffer.size() == 0) return true;
    // A buffer still in its writing state is opened at offset 4, where the id byte stands,
    // followed by the payload.
    if (buffer.isWriting()) buffer.BeginReading(4);
    BinaryReader& reader = buffer.reader();
    // A failure left over from an earlier read would make the handlers drop a good payload.
    reader.ClearFailure();
    const Packet id = static_cast<Packet>(reader.ReadByte());

    if (source) {
        // Anyone can send a datagram to our port. Only the server's own endpoint speaks for
        // the server; others may answer a ping, and the transport reports its own errors
        // from port 0.
        const bool fromServer = serverUdpEndPoint_ && SameEndPoint(*source, *serverUdpEndPoint_);
        if (fromServer) {
            udpIsUsable_ = true;
        } else if (id != Packet::ResponsePing && !(id == Packet::Error && source->port == 0)) {
            // The datagram is dropped but the drain goes on, so a stranger cannot end the frame.
            return true;
        }
    } else if (id == Packet::ResponseID || protocol_->stage == TcpProtocol::Stage::Verifying) {
        // During verification the whole stream goes this way, so neither application handlers nor
        // the route table see those packets.
        return ProcessHandshake(id, reader);
    }

    if (auto handler = packetHandlers.find(static_cast<uint8_t>(id));
        handler != packetHandlers.end() && handler->second) {
        // A copy, because the callback may replace or remove its own entry while it runs.
        // Returning true afterwards skips the built-in handler, and with it any end of the frame.
        const OnPacket callback = handler->second;
        callback(id, reader, source);
        return true;
    }
    return Route(id, reader);
}

bool GameClient::ProcessHandshake(Packet id, BinaryReader& reader) {
    // VerifyResponseID reads its part of the payload first; the two clock values follow it. If it
    // refuses, clock, UDP and ping state stay as they were.
    if (!protocol_->VerifyResponseID(id, reader)) return true;
    // Read afresh, so that time already spent in this frame does not distort the difference to the
    // server's clock.
    localTime_ = clock->UtcMilliseconds();
    const int64_t serverTime = reader.ReadInt64();
    const int64_t startTime = reader.ReadInt64();
    // Both values are stored or neither. A server time of 10500 at local time 10000 gives a
    // difference of 500.
    if (!reader.failed()) {
        timeDifference_ = serverTime - localTime_;
        serverStartTime_ = startTime;
    }
    if (udp_.isActive()) SendSetUDP(static_cast<uint16_t>(udp_.listeningPort()));
    // The ping step of this ProcessPackets call is already over, so the first ping goes out with
    // the next call.
    canPing_ = true;
    return true;
}

// Finds or creates the player. Without sendDetails the entry carries just the id, and the name and
// data known so far are kept.
std::shared_ptr<Player> GameClient::AddDetails(const Msg::PlayerDetails& details) {
    std::shared_ptr<Player> p = FindPlayer(details.playerID, true);
    if (p && details.sendDetails) {
        p->name = details.name;
        p->data = details.data;
    }
    return p;
}

void GameClient::HandleError(Msg::Error& m) {
    // The listener runs before the stage is read, so what it does to the connection decides
    // whether the failed connect is reported too.
    onError(m.text);
    // Only the connection's own errors can fail a connect; UDP reports its own.
    if (!packetSource_ && protocol_->stage != TcpProtocol::Stage::Connected) {
        onConnect(false, m.text);
    }
}

void GameClient::HandleDisconnect(Msg::Disconnect&) { DisconnectNow(); }

// The time runs up to the start of the frame that handles the answer, not to its arrival. Only a
// stream answer updates ping_ and permits the next ping.
void GameClient::HandlePing(Msg::ResponsePing&) {
    const auto rtt = static_cast<int32_t>(localTime_ - pingTime_);
    if (!packetSource_) {
        canPing_ = true;
        ping_ = rtt;
    } else {
        onPing(packetSource_, rtt);
    }
}

// Creates the channel if needed and fills it before ResponseJoinChannel reports the join, so
// listeners of onJoinChannel find the players present.
void GameClient::HandleJoiningChannel(Msg::ResponseJoiningChannel& m) {
    const std::shared_ptr<ClientChannel> channel = FindChannel(m.channelID, true);
    for (const Msg::PlayerDetails& details : m.players) {
        if (const auto p = AddDetails(details)) channel->players.push_back(p);
    }
}

void GameClient::HandlePlayerJoined(Msg::ResponsePlayerJoined& m) {
    const auto channel = FindChannel(m.channelID, false);
    // For an unknown channel AddDetails is not called, so no player is created that belongs
    // nowhere.
    const auto p = channel ? AddDetails(m.player) : nullptr;
    if (!p) return;
    channel->players.push_back(p);
    onPlayerJoin(m.channelID, *p);
}

void GameClient::HandlePlayerLeft(Msg::ResponsePlayerLeft& m) {
    const auto channel = FindChannel(m.channelID, false);
    if (!channel) return;
    // Fetched before the removal and held until the end, so the listener still gets the player
    // after the channel and the dictionary have let go. It is null if the channel did not list the
    // id.
    const std::shared_ptr<Player> p = channel->GetPlayer(m.playerID);
    channel->RemovePlayer(m.playerID);
    RebuildPlayerDictionary();
    onPlayerLeave(m.channelID, p.get());
}

void GameClient::HandleLoadLevel(Msg::ResponseLoadLevel& m) { onLoadLevel(m.channelID, m.levelName); }

void GameClient::HandleRenamePlayer(Msg::ResponseRenamePlayer& m) {
    const auto p = FindPlayer(m.playerID, false);
    if (!p) return;
    const std::string previous = std::exchange(p->name, m.name);
    onRenamePlayer(*p, previous);
}

void GameClient::HandleSetHost(Msg::ResponseSetHost& m) {
    const auto channel = FindChannel(m.channelID, false);
    if (!channel) return;
    // An unknown host id leaves the channel without a host, and the change is still reported.
    channel->host = FindPlayer(m.hostID, false);
    onHostChanged(*channel);
}

void GameClient::HandleCreateObject(Packet, BinaryReader& r) {
    // The listener reads the creation body itself, so the reader stays at it.
    if (!onCreate) return;
    const int32_t ownerID = r.ReadInt32();
    const int32_t channelID = r.ReadInt32();
    const uint32_t objectID = r.ReadUInt32();
    if (r.failed()) return;
    // Set once the whole header has been read, and before the callback, which may ask who sent the
    // message.
    packetSourceID_ = ownerID;
    onCreate(channelID, ownerID, objectID, r);
}

void GameClient::HandleTransferObject(Msg::ResponseTransferObject& m) {
    if (!onTransfer) return;
    packetSourceID_ = m.playerID;
    onTransfer(m.fromChannelID, m.toChannelID, m.oldObjectID, m.newObjectID);
}

void GameClient::HandleDestroyObject(Msg::ResponseDestroyObject& m) {
    if (!onDestroy) return;
    packetSourceID_ = m.playerID;
    // The ids belong to the decoded message, not to the channel, so a listener may leave the
    // channel during the loop.
    for (uint32_t objectID : m.objectIDs) onDestroy(m.channelID, objectID);
}

void GameClient::HandleGetFileList(Msg::ResponseGetFileList& m) {
    if (const OnGetFiles callback = Take(getFilesCallbacks_, m.path)) {
        // An empty list is passed as null, so the callback has to test the pointer.
        callback(m.path, m.names.empty() ? nullptr : &m.names);
    }
}

void GameClient::HandleLoadFile(Msg::ResponseLoadFile& m) {
    if (const OnLoadFile callback = Take(loadFileCallbacks_, m.fileName)) {
        callback(m.fileName, m.data.bytes);
    }
}

void GameClient::HandleSetChannelData(Msg::ResponseSetChannelData& m) {
    const auto channel = FindChannel(m.channelID, false);
    if (!channel) return;
    DataNode* node = SetContainerData(*channel, m.path, m.value);
    onSetChannelData(*channel, m.path, node);
}

void GameClient::HandleSetPlayerData(Msg::ResponseSetPlayerData& m) {
    // Id 0 stands for no player and is not looked up.
    const auto p = m.playerID == 0 ? nullptr : FindPlayer(m.playerID, false);
    if (!p) {
        Log::Error(fmt::format("Not found: {}", m.playerID));
        return;
    }
    DataNode* node = SetContainerData(*p, m.path, m.value);
    onSetPlayerData(*p, m.path, node);
}

void GameClient::HandleSetServerData(Packet, BinaryReader& r) {
    // Compared before the message is read, so an altered tree takes no further update.
    if (!serverDataGuard_.Matches(serverData_.get())) {
        Log::Error("The server data was changed outside the client; disconnecting");
        Disconnect();
        return;
    }
    const auto m = Msg::ReadMessage<Msg::ResponseSetServerData>(r);
    if (!m) return;
    DataNode* node = m->value.isNone() ? serverData_->RemoveHierarchy(m->path)
                                       : serverData_->SetHierarchy(m->path, m->value);
    // Without a new record, the next message would take this change for one made outside.
    serverDataGuard_.Record(serverData_.get());
    onSetServerData(m->path, node);
}

void GameClient::HandleVerifyAdmin(Msg::ResponseVerifyAdmin& m) {
    const std::shared_ptr<Player> p = FindPlayer(m.playerID, false);
    // The connection object is itself the client's own player, so comparing pointers tells whether
    // the new administrator is this client.
    if (p && p.get() == protocol_.get()) isAdmin_ = true;
    onSetAdmin(p.get());
}

void GameClient::HandleUpdateChannel(Msg::ResponseUpdateChannel& m) {
    const auto channel = FindChannel(m.channel.channelID, false);
    if (!channel) return;
    // The password bit is the server's business.
    channel->persistent = m.channel.persistent();
    channel->playerLimit = m.channel.playerLimit;
    channel->closed = m.channel.closed();
    channel->locked = m.channel.locked();
    onUpdateChannel(*channel);
}

void GameClient::HandleSetOwner(Msg::ResponseSetOwner& m) {
    // The listener gets null both for id 0 and for an owner the client does not know.
    const auto owner = m.newOwnerID == 0 ? nullptr : FindPlayer(m.newOwnerID, false);
    onChangeOwner(m.channelID, m.objectID, owner.get());
}

void GameClient::HandleConnected(Msg::ResponseConnected&) { onConnect(true, std::string()); }

void GameClient::HandleImport(Msg::ResponseImport& m) {
    if (const OnImport callback = Take(importCallbacks_, m.requestID)) {
        callback(m.newObjectIDs);
    }
}

void GameClient::HandleChat(Msg::ResponseSendChat& m) {
    const std::shared_ptr<Player> p = FindPlayer(m.senderID, false);
    onChat(p.get(), m.text, m.isPrivate);
}

void GameClient::HandleForward(Packet id, BinaryReader& r) {
    // The listener decodes the call itself, so the reader stays at the rfcID.
    const int32_t sender = r.ReadInt32();
    // These two ids carry their target between sender and channel; it is read only to get past it.
    // Sender 9, target 7, channel 5 ends with channelID 5.
    if (id == Packet::ForwardToPlayer) r.ReadInt32();
    if (id == Packet::ForwardByName) r.ReadString();
    const int32_t channelID = r.ReadInt32();
    if (r.failed()) return;
    packetSourceID_ = sender;
    onForwardedPacket(channelID, r);
}

void GameClient::HandleSetUDP(Msg::ResponseSetUDP& m) {
    const uint16_t port = m.port;
    const std::optional<IPEndPoint> server = protocol_->tcpEndPoint();
    if (port == 0 || !server) {
        // Without an endpoint ProcessPacket takes no datagram as the server's.
        serverUdpEndPoint_.reset();
        return;
    }
    serverUdpEndPoint_ = IPEndPoint{server->address, port};
    if (udp_.isActive()) SendActivateUDP();
}

void GameClient::HandleJoinChannel(Msg::ResponseJoinChannel& m) {
    const int32_t channelID = m.channelID;
    // The exact id is preferred: with -1 and 5 pending, an answer for 5 removes the 5, while an
    // answer for 777 removes the -1.
    auto it = std::find(joiningChannels_.begin(), joiningChannels_.end(), channelID);
    if (it == joiningChannels_.end()) {
        // A request for a new (-1) or any open (-2) channel comes back with the concrete id.
        it = std::find_if(joiningChannels_.begin(), joiningChannels_.end(),
                          [](int32_t id) { return id < 0; });
    }
    // Removed before the callback and also after a refusal, so the listener may ask for the
    // channel again.
    if (it != joiningChannels_.end()) joiningChannels_.erase(it);
    onJoinChannel(channelID, m.success, m.message);
}

void GameClient::HandleLeaveChannel(Msg::ResponseLeaveChannel& m) {
    const int32_t channelID = m.channelID;
    auto it = std::find_if(channels_.begin(), channels_.end(),
                           [&](const auto& c) { return c->id == channelID; });
    if (it != channels_.end()) {
        (*it)->isLeaving = true;
        channels_.erase(it);
    }
    RebuildPlayerDictionary();
    onLeaveChannel(channelID);
}

void GameClient::HandleChannelList(Packet, BinaryReader& r) {
    if (channelListCallbacks_.empty()) return;
    // The answer carries no request id, so it belongs to the oldest request. That one is taken off
    // the queue first, as its callback may ask for another list.
    const OnGetChannels callback = std::move(channelListCallbacks_.front());
    channelListCallbacks_.pop_front();
    // A malformed list still answers its request, with no entries.
    const auto m = Msg::ReadMessage<Msg::ResponseChannelList>(r);
    std::vector<ClientChannel::Info> list;
    if (m) {
        list.reserve(m->channels.size());
        for (const Msg::ChannelListEntry& e : m->channels) {
            list.push_back({e.channelID, e.playerCount, e.playerLimit, e.hasPassword, e.persistent,
                            e.levelName, e.data});
        }
    }
    if (callback) callback(list);
}

void GameClient::HandleExport(Msg::ResponseExport& m) {
    const ExportCallback record = Take(exportCallbacks_, m.requestID);
    // Empty data counts as a failed export: both kinds of callback then get null.
    const std::vector<uint8_t>* bytes = m.data.bytes.empty() ? nullptr : &m.data.bytes;
    if (record.bytes) {
        record.bytes(bytes);
    } else if (record.tree) {
        record.tree(bytes ? DecodeExportedObjects(record.objects, *bytes, getRCC) : nullptr);
    }
}

}  // namespace VlmNET
