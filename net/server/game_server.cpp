// GameServer life cycle and the pass: start and stop, the listener, what one pass of the loop
// does (accepts, UDP intake, ready players, time-outs), removal of players and the in-process
// player.
#include "net/server/game_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <limits>

#include "base/clock.h"
#include "net/server/frame_batch.h"
#include "net/server/server_log.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {
namespace {
constexpr int32_t kCompletionsPerPass = 1024;
}  // namespace

GameServer::GameServer() = default;

GameServer::~GameServer() {
    Stop();
}

bool GameServer::Start(int32_t tcpPort, int32_t udpPort) {
    Stop();
    connectionOptions.clock = clock;
    startTime = clock->UtcMilliseconds();
    {
        std::lock_guard guard(lock_);
        files.LoadBanList();
        LoadAdminList();
        // Address bans apply to the running server only through later bans; the file keeps
        // them until it is next written.
        std::erase_if(files.banList, [](const std::string& entry) {
            std::error_code e;
            asio::ip::make_address(entry, e);
            return !e;
        });
    }
    if (tcpPort > 0 && !Listen(tcpPort)) return false;
    if (udpPort > 0) {
        udp_.options = udpOptions;
        IPAddress address = udpOptions.bindInterface;
        if (addresses.listenerInterface.is_v6() && address.is_v4() &&
            address.is_unspecified()) {
            address = asio::ip::address_v6::any();
        }
        if (!udp_.Start(udpPort, address)) {
            Log::Error(fmt::format("Unable to listen to UDP port {}", udpPort));
            Stop();
            return false;
        }
    }
    {
        std::lock_guard guard(lock_);
        relay_.allowUdp(udpPort > 0);
        time = clock->UtcMilliseconds();
        isActive_ = true;
    }
    if (lobbyLink) {
        lobbyLink->Start();
        lobbyLink->SendUpdate(*this);
    }
    if (runThread) {
        loop_.Start([this] {
            const bool busy = Pass();
            std::lock_guard guard(lock_);
            players_.FreeRetired();
            return busy;
        });
    }
    return true;
}

void GameServer::Stop() {
    Save();
    if (onShutdown && isActive_) onShutdown();
    if (lobbyLink) lobbyLink->Stop();
    {
        std::lock_guard guard(lock_);
        relay_.allowUdp(false);
    }
    loop_.Stop();
    std::lock_guard guard(lock_);
    StopListener();
    udp_.Stop();
    for (size_t i = players_.size(); i-- > 0;) {
        if (i < players_.size()) RemovePlayer(players_.at(i));
    }
    loop_.DetachAll(players_.all());
    players_.RetireAll();
    // Stopped from a hook inside a pass, the caller may still hold a player: the pass frees
    // them when it is done.
    if (!inPass_) players_.FreeRetired();
    channels_.Clear();
    files.ClearFileCache();
    files.banList.clear();
    admin.keys.clear();
    serverData.reset();
    listenerPort_ = 0;
    isActive_ = false;
}

void GameServer::Update() {
    if (!isActive_ || loop_.running()) return;
    Pass();
    std::lock_guard guard(lock_);
    players_.FreeRetired();
}

bool GameServer::Listen(int32_t port) {
    std::lock_guard guard(lock_);
    if (acceptor_ && listenerPort_ == port) return true;
    StopListener();
    // Port 0 only stops listening; the port is kept so that listening can resume.
    if (port == 0) return false;
    listenerPort_ = port;
    auto acceptor = std::make_unique<TcpListener>([this] { loop_.Wake(); }, &loop_.context());
    if (!acceptor->Start(addresses.listenerInterface, port, 50)) return false;
    acceptor_ = std::move(acceptor);
    return true;
}

void GameServer::StopListener() {
    if (acceptor_) acceptor_->Close();
    acceptor_.reset();
}

bool GameServer::isListening() const {
    std::lock_guard guard(lock_);
    return acceptor_ != nullptr;
}

void GameServer::isListening(bool value) {
    const bool listening = Listen(value ? listenerPort_ : 0);
    if (!lobbyLink) return;
    if (!listening) {
        lobbyLink->Stop();
    } else {
        lobbyLink->Start();
        lobbyLink->SendUpdate(*this);
    }
}

int32_t GameServer::tcpPort() const {
    std::lock_guard guard(lock_);
    return acceptor_ ? acceptor_->port() : 0;
}

int32_t GameServer::udpPort() const {
    return udp_.listeningPort();
}

int32_t GameServer::playerCount() const {
    std::lock_guard guard(lock_);
    return isActive_ ? static_cast<int32_t>(players_.identifiedCount()) : 0;
}

bool GameServer::Pass() {
    std::lock_guard guard(lock_);
    if (!isActive_) return false;
    inPass_ = true;
    struct PassEnd {
        bool& flag;
        ~PassEnd() { flag = false; }
    } passEnd{inPass_};
    loop_.BeginPass();
    time = clock->UtcMilliseconds();
    // Everything the pass sends to a connection leaves in one write when the pass ends; the
    // loop appends to the output of the connections it serves without locking them.
    asio::io_context& io = loop_.context();
    TcpProtocol::LoopScope loopScope(io);
    TcpProtocol::SendScope sendScope;
    UdpProtocol::SendScope udpSendScope(udp_);
    // Socket completions: accepted connections, whole frames into the receive queues (each
    // read takes what the socket holds), writes that the socket could not take at once. A
    // bounded number: with thousands of busy connections, a pass that took them all would keep
    // every frame and every receiver's output waiting that much longer; the rest is taken by
    // the next pass, which follows at once.
    int32_t completions = 0;
    while (completions < kCompletionsPerPass && io.poll_one()) ++completions;
    const size_t before = players_.size();
    AcceptPending();
    bool busy = players_.size() != before || completions == kCompletionsPerPass;
    if (onUpdate) onUpdate();

    // A bounded share per pass; the rest waits in the socket's buffer for the next pass, which
    // follows at once.
    for (int32_t n = 0; n < datagramsPerPass && udp_.port() > 0; ++n) {
        BufferRef buffer;
        std::optional<IPEndPoint> source;
        if (!udp_.ReceivePacket(buffer, source)) break;
        busy = true;
        if (source) ProcessDatagram(buffer, *source);
    }

    loop_.TakeReady(passReady_);
    handledAny_ = false;
    if (pollEveryPlayer_ || time > nextDeadline_) {
        PollPlayers();
    } else {
        std::sort(passReady_.begin(), passReady_.end(),
                  [](const auto& a, const auto& b) { return a->order < b->order; });
        for (const auto& slot : passReady_) {
            TcpPlayer* player = slot->player;  // cleared only on this thread, by removal
            if (player) PollPlayer(player);
        }
    }
    passReady_.clear();
    // Players that received more than a pass takes are marked ready again and wake the loop;
    // only connections that cannot signal need the next pass at once.
    busy = busy || (handledAny_ && pollEveryPlayer_);

    if (time >= nextPartialCheck_) {
        nextPartialCheck_ = time + kPartialFrameCheckInterval;
        CheckPartialFrames();
    }
    if (nextSave != 0 && nextSave < time) Save();
    return busy;
}

void GameServer::PollPlayers() {
    nextDeadline_ = std::numeric_limits<int64_t>::max();
    pollEveryPlayer_ = false;
    for (size_t i = 0; i < players_.size();) {
        TcpPlayer* player = players_.at(i);
        if (!PollPlayer(player)) continue;
        if (player->link.custom) pollEveryPlayer_ = true;
        if (i < players_.size() && players_.at(i) == player) ++i;
    }
}

bool GameServer::PollPlayer(TcpPlayer* player) {
    const bool local = player == players_.local();
    if (!local && !player->link.isSocketConnected()) {
        RemovePlayer(player);
        handledAny_ = true;
        return false;
    }
    int32_t n = 0;
    // Taken from the receive queue in slices, one lock each rather than one per packet.
    PacketSlice taken;
    while (n < kPacketsPerPass && player->link.stage != TcpProtocol::Stage::NotConnected) {
        const size_t want =
            std::min<size_t>(PacketSlice::kCapacity, static_cast<size_t>(kPacketsPerPass - n));
        const size_t got = player->link.ReceivePackets(taken, want);
        size_t i = 0;
        for (; i < got && player->link.stage != TcpProtocol::Stage::NotConnected; ++i) {
            if (taken[i]->size() > 0) ProcessPlayerPacket(taken[i], player, true);
            taken[i].Reset();
        }
        // What follows a close would have been dropped with the connection anyway.
        taken.Clear();
        n += static_cast<int32_t>(got);
        if (got < want) break;
    }
    if (n > 0) handledAny_ = true;
    if (player->logFlooded && player->readySlot->player) {
        ServerLog::Print(EscapeForLog(player->LogPrefix(), logLimits.maxLineLength) +
                         "Dropped for flooding the log");
        RemovePlayer(player);
    }
    if (!player->readySlot->player) return false;  // removed meanwhile
    if (n == kPacketsPerPass)
        loop_.MarkReady(player->readySlot);  // the rest waits for the next pass
    if (local) return true;
    const bool identified = player->link.stage == TcpProtocol::Stage::Connected;
    const int64_t limit = identified ? player->link.timeoutTime.load() : kVerifyTimeout;
    if (!identified || limit > 0) {
        int64_t deadline = player->link.lastReceivedTime + limit;
        // Trickled bytes keep a connection from falling silent, not from finishing its
        // handshake in time.
        if (!identified) deadline = std::min(deadline, player->acceptedTime + handshakeTimeout);
        if (time > deadline) {
            RemovePlayer(player);
            return false;
        }
        nextDeadline_ = std::min(nextDeadline_, deadline);
    }
    return true;
}

void GameServer::AcceptPending() {
    if (!acceptor_) return;
    int32_t exhausted = 0;
    std::vector<asio::ip::tcp::socket> accepted = acceptor_->Take(exhausted);
    // Out of descriptors: the newest connection that has not identified itself makes room,
    // so that the players keep theirs and the listener can take someone again.
    if (exhausted > 0) {
        for (auto it = players_.all().rbegin(); it != players_.all().rend(); ++it) {
            TcpPlayer* p = it->get();
            if (p == players_.local() || p->link.custom ||
                p->link.stage == TcpProtocol::Stage::Connected)
                continue;
            RemovePlayer(p);
            break;
        }
    }
    for (asio::ip::tcp::socket& socket : accepted) {
        std::error_code e;
        const auto remote = socket.remote_endpoint(e);
        if (e || !socket.is_open()) {
            socket.close(e);
            continue;
        }
        std::string address = remote.address().to_string();
        if (files.banList.contains(address) ||
            !players_.TakesUnidentified(address, maxUnidentifiedPerAddress)) {
            socket.close(e);
            continue;
        }
        auto player = std::make_unique<TcpPlayer>(loop_.context());
        player->link.options = connectionOptions;
        player->link.receiveQueue().SetNotifier(
            [this, slot = player->readySlot] { loop_.MarkReady(slot); });
        player->link.onClose = [this, slot = player->readySlot](TcpProtocol&) {
            loop_.MarkReady(slot);
        };
        player->link.incomingFrameLimit(maxUnidentifiedFrame);
        players_.CountUnidentified(*player, std::move(address));
        TcpPlayer* p = AddPlayer(std::move(player), false);
        p->link.StartReceiving(std::move(socket));
    }
}

void GameServer::CheckPartialFrames() {
    for (size_t i = 0; i < players_.size(); ++i) {
        TcpPlayer* p = players_.at(i);
        if (p == players_.local() || p->link.custom) continue;
        if (p->link.availablePacketSize() == 0) {
            p->partialSince = 0;
        } else if (p->partialSince == 0) {
            p->partialSince = time;
        } else if (time - p->partialSince > partialFrameTimeout) {
            ServerLog::Print(p->address() + " took too long to send a frame");
            RemovePlayer(p);
            if (i < players_.size() && players_.at(i) != p) --i;  // the next one moved here
        }
    }
}

TcpPlayer* GameServer::AddPlayer(std::unique_ptr<TcpPlayer> player, bool local) {
    TcpPlayer* p = players_.Add(std::move(player), clock->UtcMilliseconds(), local);
    if (p->link.custom) pollEveryPlayer_ = true;
    loop_.Attach(*p->readySlot, p, players_.acceptCount());
    // Its silence limit starts now; what it sends makes it ready like any other player.
    nextDeadline_ = std::min(nextDeadline_, p->link.lastReceivedTime + kVerifyTimeout);
    return p;
}

void GameServer::ProcessDatagram(const BufferRef& buffer, const IPEndPoint& source) {
    TcpPlayer* player = GetPlayer(source);
    if (player && player->id != 0) {
        player->udpIsUsable = true;
        ProcessPlayerPacket(buffer, player, false);
        return;
    }
    BinaryReader& reader = buffer->reader();
    reader.ClearFailure();
    const auto id = static_cast<Packet>(reader.ReadByte());
    if (!IsWholeFrame(*buffer)) return;
    if (id == Packet::RequestPing) {
        Msg::WriteMessage(relay_.BeginSend(Packet::ResponsePing),
                          Msg::ResponsePing{time, static_cast<uint16_t>(playerCount())});
        relay_.EndSend(source);
    } else if (id == Packet::RequestActivateUDP) {
        auto m = Msg::ReadMessage<Msg::RequestActivateUDP>(reader);
        TcpPlayer* target = m && m->playerID ? GetPlayer(*m->playerID) : nullptr;
        // Only the address the player announced over TCP may take over his UDP path.
        if (target && target->udpEndPoint && target->udpEndPoint->address == source.address) {
            players_.SetUdpEndPoint(*target, source);
            target->udpIsUsable = true;
            udp_.SendEmptyPacket(source);
        }
    }
}

void GameServer::RemovePlayer(TcpPlayer* player) {
    if (!player) return;
    if (!players_.Contains(player)) return;
    // A connection the transport closed has lost its id already; the server still knows it.
    const int32_t id = players_.ListedID(*player, player->id);
    if (player == players_.local() && player->link.sendQueue) {
        // The in-process client has no socket that could tell it the link is gone.
        BufferRef notice = BufferRef::Create();
        notice->BeginPacket(Packet::Disconnect);
        notice->EndPacket();
        player->link.SendTcpPacket(notice);
    }
    players_.Identified(*player);  // no longer counted as waiting, either way
    player->log.Flush(EscapeForLog(player->LogPrefix(), logLimits.maxLineLength),
                      [](std::string_view line) { ServerLog::Print(line); });
    player->link.Close(false);
    player->id = id;
    OnDC(player);
    player->data.reset();
}

void GameServer::OnDC(TcpPlayer* player) {
    if (!serverData || serverData->GetChild<bool>("save", true)) SavePlayer(player);
    while (!player->channels.empty()) {
        Channel* first = player->channels.front();
        std::shared_ptr<Channel> channel = GetChannel(first->id);
        if (channel && channel.get() == first) {
            SendLeaveChannel(player, channel, false);
        } else {
            // A channel no longer listed has nobody left to tell.
            std::vector<uint32_t> destroyed;
            channels_.Leave(*player, *first, destroyed);
        }
    }
    players_.Retire(*player);
    loop_.Detach(*player->readySlot);
    players_.SetUdpEndPoint(*player, std::nullopt);
    if (player->link.custom) {
        player->link.custom->OnDisconnect();
        player->link.custom.reset();
    }
    const int32_t id = player->id;
    if (id != 0 && players_.Unlist(id)) {
        if (lobbyLink && isActive_) lobbyLink->SendUpdate(*this);
        if (onPlayerDisconnect) onPlayerDisconnect(player->identity());
    }
    player->id = 0;
    player->savePath.clear();
}

std::shared_ptr<PacketQueue> GameServer::AttachLocalPlayer(
    std::shared_ptr<PacketQueue> clientReceiveQueue) {
    std::lock_guard guard(lock_);
    if (players_.local()) RemovePlayer(players_.local());
    auto player = std::make_unique<TcpPlayer>();
    player->link.options = connectionOptions;
    player->link.receiveQueue().SetNotifier(
        [this, slot = player->readySlot] { loop_.MarkReady(slot); });
    player->link.sendQueue = std::move(clientReceiveQueue);
    player->link.stage = TcpProtocol::Stage::Verifying;
    return AddPlayer(std::move(player), true)->link.sharedReceiveQueue();
}

TcpPlayer* GameServer::AddConnection(std::shared_ptr<IConnection> connection) {
    std::lock_guard guard(lock_);
    auto player = std::make_unique<TcpPlayer>();
    player->link.options = connectionOptions;
    player->link.custom = std::move(connection);
    player->link.stage = TcpProtocol::Stage::Verifying;
    return AddPlayer(std::move(player), false);
}

void GameServer::DetachLocalPlayer() {
    std::lock_guard guard(lock_);
    if (players_.local()) RemovePlayer(players_.local());
}

void GameServer::Print(const TcpPlayer& player, std::string_view text) const {
    PlayerLine(player, text, [](std::string_view line) { ServerLog::Print(line); });
}

void GameServer::LogError(const TcpPlayer& player, std::string_view text) const {
    PlayerLine(player, text, [](std::string_view line) { Log::Error(line, {}, true); });
}

void GameServer::PlayerLine(const TcpPlayer& player, std::string_view text,
                            const PlayerLog::Writer& write) const {
    const std::string prefix = EscapeForLog(player.LogPrefix(), logLimits.maxLineLength);
    const std::string line = prefix + EscapeForLog(text, logLimits.maxLineLength);
    if (player.log.Submit(time, prefix, line, logLimits, write)) player.logFlooded = true;
}

void GameServer::Refuse(TcpPlayer* player, std::string_view error) {
    LogError(*player, error);
    RemovePlayer(player);
}

}  // namespace VlmNET
