// GameServer life cycle and loop: start and stop, the listener, the loop pass, UDP intake,
// time-outs, removal of players and the in-process player.
#include "net/server/game_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <limits>

#include "net/server/frame_batch.h"
#include "net/server/server_log.h"
#include "net/wire/clock.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {

size_t IPEndPointHash::operator()(const IPEndPoint& ep) const noexcept {
    // From the address bytes: every datagram is looked up, and text would allocate.
    size_t h = ep.port;
    if (ep.address.is_v4()) {
        h ^= std::hash<uint32_t>()(ep.address.to_v4().to_uint()) * 31;
    } else {
        for (uint8_t b : ep.address.to_v6().to_bytes()) h = h * 131 + b;
    }
    return h;
}

GameServer::GameServer() = default;

GameServer::~GameServer() {
    Stop();
}

bool GameServer::Start(int32_t tcpPort, int32_t udpPort) {
    Stop();
    startTime = Clock::UtcMilliseconds();
    {
        std::lock_guard guard(lock_);
        LoadBanList();
        LoadAdminList();
        // Address bans apply to the running server only through later bans; the file keeps
        // them until it is next written.
        std::erase_if(banList, [](const std::string& entry) {
            std::error_code e;
            asio::ip::make_address(entry, e);
            return !e;
        });
    }
    if (tcpPort > 0 && !Listen(tcpPort)) return false;
    if (udpPort > 0) {
        udp_.options = udpOptions;
        IPAddress address = udpOptions.bindInterface;
        if (TcpProtocol::defaultListenerInterface().is_v6() && address.is_v4() &&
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
        allowUdp_ = udpPort > 0;
        time = Clock::UtcMilliseconds();
        isActive_ = true;
    }
    if (lobbyLink) {
        lobbyLink->Start();
        lobbyLink->SendUpdate(*this);
    }
    if (runThread) thread_.Start([this] { ThreadFunction(); });
    return true;
}

void GameServer::Stop() {
    Save();
    if (onShutdown && isActive_) onShutdown();
    if (lobbyLink) lobbyLink->Stop();
    {
        std::lock_guard guard(lock_);
        allowUdp_ = false;
    }
    thread_.Stop([this] { Wake(); });
    std::lock_guard guard(lock_);
    StopListener();
    udp_.Stop();
    for (size_t i = players_.size(); i-- > 0;) {
        if (i < players_.size()) RemovePlayer(players_[i].get());
    }
    {
        std::lock_guard wakeGuard(wakeLock_);
        for (auto& p : players_) p->readySlot->player = nullptr;
        ready_.clear();
    }
    for (auto& p : players_) removed_.push_back(std::move(p));
    players_.clear();
    // Stopped from a hook inside a pass, the caller may still hold a player: the pass frees
    // them when it is done.
    if (!inPass_) removed_.clear();
    playersByID_.clear();
    playersByUdp_.clear();
    channels_.Clear();
    ClearFileCache();
    unidentifiedByAddress_.clear();
    banList.clear();
    adminKeys.clear();
    Player::ResetPlayerCounter();
    serverData.reset();
    listenerPort_ = 0;
    isActive_ = false;
    localPlayer_ = nullptr;
}

void GameServer::Update() {
    if (!isActive_ || thread_.running()) return;
    Pass();
    std::lock_guard guard(lock_);
    removed_.clear();
}

bool GameServer::Listen(int32_t port) {
    std::lock_guard guard(lock_);
    if (acceptor_ && listenerPort_ == port) return true;
    StopListener();
    // Port 0 only stops listening; the port is kept so that listening can resume.
    if (port == 0) return false;
    listenerPort_ = port;
    auto acceptor = std::make_unique<TcpListener>([this] { Wake(); }, &io_);
    if (!acceptor->Start(TcpProtocol::defaultListenerInterface(), port, 50)) return false;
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
    return isActive_ ? static_cast<int32_t>(playersByID_.size()) : 0;
}

void GameServer::Wake() {
    {
        std::lock_guard guard(wakeLock_);
        // Every received frame signals; only the first one after a pass began, and only when
        // the loop is waiting, costs a wake-up.
        if (wakePending_) return;
        wakePending_ = true;
        if (!waiting_) return;
    }
    asio::post(io_, [] {});
}

void GameServer::ThreadFunction() {
    while (!thread_.stopping()) {
        // One pass reads every socket that has data once, relays what came, and writes each
        // connection's share in one call when the pass ends. Under load a pass takes longer,
        // so each read and each write carries more frames; at rest a frame waits for nothing.
        const bool busy = Pass();
        {
            std::lock_guard guard(lock_);
            removed_.clear();
        }
        if (busy) continue;
        {
            std::lock_guard guard(wakeLock_);
            if (wakePending_ || thread_.stopping()) continue;
            waiting_ = true;
        }
        // Sleeps until a socket of the server is ready or another thread posts a wake-up;
        // what became ready is handled by the next pass.
        io_.run_one_for(std::chrono::milliseconds(1));
        std::lock_guard guard(wakeLock_);
        waiting_ = false;
    }
}

bool GameServer::Pass() {
    std::lock_guard guard(lock_);
    if (!isActive_) return false;
    inPass_ = true;
    struct PassEnd {
        bool& flag;
        ~PassEnd() { flag = false; }
    } passEnd{inPass_};
    {
        std::lock_guard wakeGuard(wakeLock_);
        wakePending_ = false;
    }
    time = Clock::UtcMilliseconds();
    // Everything the pass sends to a connection leaves in one write when the pass ends; the
    // loop appends to the output of the connections it serves without locking them.
    TcpProtocol::LoopScope loopScope(io_);
    TcpProtocol::SendScope sendScope;
    UdpProtocol::SendScope udpSendScope(udp_);
    // Socket completions: accepted connections, whole frames into the receive queues (each
    // read takes what the socket holds), writes that the socket could not take at once.
    io_.poll();
    const size_t before = players_.size();
    AcceptPending();
    bool busy = players_.size() != before;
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

    {
        std::lock_guard wakeGuard(wakeLock_);
        passReady_.swap(ready_);
        for (const auto& slot : passReady_) slot->listed = false;
    }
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
    busy = busy || handledAny_;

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
        TcpPlayer* player = players_[i].get();
        if (!PollPlayer(player)) continue;
        if (player->custom) pollEveryPlayer_ = true;
        if (i < players_.size() && players_[i].get() == player) ++i;
    }
}

bool GameServer::PollPlayer(TcpPlayer* player) {
    const bool local = player == localPlayer_;
    if (!local && !player->isSocketConnected()) {
        RemovePlayer(player);
        handledAny_ = true;
        return false;
    }
    int32_t n = 0;
    // Taken from the receive queue in slices, one lock each rather than one per packet.
    PacketSlice taken;
    while (n < kPacketsPerPass && player->stage != TcpProtocol::Stage::NotConnected) {
        const size_t want =
            std::min<size_t>(PacketSlice::kCapacity, static_cast<size_t>(kPacketsPerPass - n));
        const size_t got = player->ReceivePackets(taken, want);
        size_t i = 0;
        for (; i < got && player->stage != TcpProtocol::Stage::NotConnected; ++i) {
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
    if (n == kPacketsPerPass) MarkReady(player->readySlot);  // the rest waits for the next pass
    if (local) return true;
    const bool identified = player->stage == TcpProtocol::Stage::Connected;
    const int64_t limit = identified ? player->timeoutTime.load() : kVerifyTimeout;
    if (!identified || limit > 0) {
        int64_t deadline = player->lastReceivedTime + limit;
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

void GameServer::MarkReady(const std::shared_ptr<ReadySlot>& slot) {
    {
        std::lock_guard guard(wakeLock_);
        if (!slot->player || slot->listed) return;
        slot->listed = true;
        ready_.push_back(slot);
    }
    Wake();
}

void GameServer::AcceptPending() {
    if (!acceptor_) return;
    int32_t exhausted = 0;
    std::vector<asio::ip::tcp::socket> accepted = acceptor_->Take(exhausted);
    // Out of descriptors: the newest connection that has not identified itself makes room,
    // so that the players keep theirs and the listener can take someone again.
    if (exhausted > 0) {
        for (auto it = players_.rbegin(); it != players_.rend(); ++it) {
            TcpPlayer* p = it->get();
            if (p == localPlayer_ || p->custom || p->stage == TcpProtocol::Stage::Connected)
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
        if (banList.contains(address) ||
            unidentifiedByAddress_[address] >= maxUnidentifiedPerAddress) {
            if (unidentifiedByAddress_[address] == 0) unidentifiedByAddress_.erase(address);
            socket.close(e);
            continue;
        }
        auto player = std::make_unique<TcpPlayer>(io_);
        player->options = connectionOptions;
        player->receiveQueue().SetNotifier([this, slot = player->readySlot] { MarkReady(slot); });
        player->onClose = [this, slot = player->readySlot](TcpProtocol&) { MarkReady(slot); };
        player->incomingFrameLimit(maxUnidentifiedFrame);
        ++unidentifiedByAddress_[address];
        player->unidentifiedAddress = std::move(address);
        TcpPlayer* p = AddPlayer(std::move(player));
        p->StartReceiving(std::move(socket));
    }
}

void GameServer::Identified(TcpPlayer* player) {
    if (player->unidentifiedAddress.empty()) return;
    auto it = unidentifiedByAddress_.find(player->unidentifiedAddress);
    if (it != unidentifiedByAddress_.end() && --it->second <= 0) unidentifiedByAddress_.erase(it);
    player->unidentifiedAddress.clear();
}

void GameServer::CheckPartialFrames() {
    for (size_t i = 0; i < players_.size(); ++i) {
        TcpPlayer* p = players_[i].get();
        if (p == localPlayer_ || p->custom) continue;
        if (p->availablePacketSize() == 0) {
            p->partialSince = 0;
        } else if (p->partialSince == 0) {
            p->partialSince = time;
        } else if (time - p->partialSince > partialFrameTimeout) {
            ServerLog::Print(p->address() + " took too long to send a frame");
            RemovePlayer(p);
            if (i < players_.size() && players_[i].get() != p) --i;  // the next one moved here
        }
    }
}

TcpPlayer* GameServer::AddPlayer(std::unique_ptr<TcpPlayer> player) {
    player->id = 0;
    player->name = "Guest";
    player->lastReceivedTime = Clock::UtcMilliseconds();
    player->acceptedTime = player->lastReceivedTime;
    if (player->custom) pollEveryPlayer_ = true;
    {
        std::lock_guard guard(wakeLock_);
        player->readySlot->player = player.get();
        player->readySlot->order = ++acceptCount_;
    }
    // Its silence limit starts now; what it sends makes it ready like any other player.
    nextDeadline_ = std::min(nextDeadline_, player->lastReceivedTime + kVerifyTimeout);
    players_.push_back(std::move(player));
    return players_.back().get();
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
        Msg::WriteMessage(BeginSend(Packet::ResponsePing),
                          Msg::ResponsePing{time, static_cast<uint16_t>(playerCount())});
        EndSend(source);
    } else if (id == Packet::RequestActivateUDP) {
        auto m = Msg::ReadMessage<Msg::RequestActivateUDP>(reader);
        TcpPlayer* target = m && m->playerID ? GetPlayer(*m->playerID) : nullptr;
        // Only the address the player announced over TCP may take over his UDP path.
        if (target && target->udpEndPoint && target->udpEndPoint->address == source.address) {
            SetUdpEndPoint(target, source);
            target->udpIsUsable = true;
            udp_.SendEmptyPacket(source);
        }
    }
}

void GameServer::SetUdpEndPoint(TcpPlayer* player, std::optional<IPEndPoint> endpoint) {
    if (player->udpEndPoint == endpoint) return;
    if (player->udpEndPoint) {
        auto it = playersByUdp_.find(*player->udpEndPoint);
        if (it != playersByUdp_.end() && it->second == player) playersByUdp_.erase(it);
    }
    player->udpEndPoint = endpoint;
    player->udpIsUsable = false;
    if (endpoint) playersByUdp_[*endpoint] = player;
}

void GameServer::RemovePlayer(TcpPlayer* player) {
    if (!player) return;
    auto it = std::find_if(players_.begin(), players_.end(),
                           [&](const auto& p) { return p.get() == player; });
    if (it == players_.end()) return;
    // A connection the transport closed has lost its id already; the server still knows it.
    int32_t id = player->id;
    for (const auto& [known, p] : playersByID_)
        if (p == player) id = known;
    if (player == localPlayer_ && player->sendQueue) {
        // The in-process client has no socket that could tell it the link is gone.
        BufferRef notice = BufferRef::Create();
        notice->BeginPacket(Packet::Disconnect);
        notice->EndPacket();
        player->SendTcpPacket(notice);
    }
    Identified(player);  // no longer counted as waiting, either way
    player->log.Flush(EscapeForLog(player->LogPrefix(), logLimits.maxLineLength),
                      [](std::string_view line) { ServerLog::Print(line); });
    player->Close(false);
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
            player->channels.erase(player->channels.begin());
        }
    }
    auto it = std::find_if(players_.begin(), players_.end(),
                           [&](const auto& p) { return p.get() == player; });
    if (it != players_.end()) {
        removed_.push_back(std::move(*it));
        players_.erase(it);
    }
    {
        std::lock_guard guard(wakeLock_);
        player->readySlot->player = nullptr;
    }
    SetUdpEndPoint(player, std::nullopt);
    if (player->custom) {
        player->custom->OnDisconnect();
        player->custom.reset();
    }
    if (player == localPlayer_) localPlayer_ = nullptr;
    const int32_t id = player->id;
    if (id != 0 && playersByID_.erase(id)) {
        if (lobbyLink && isActive_) lobbyLink->SendUpdate(*this);
        if (onPlayerDisconnect) onPlayerDisconnect(*player);
    }
    player->id = 0;
    player->savePath.clear();
}

std::shared_ptr<PacketQueue> GameServer::AttachLocalPlayer(
    std::shared_ptr<PacketQueue> clientReceiveQueue) {
    std::lock_guard guard(lock_);
    if (localPlayer_) RemovePlayer(localPlayer_);
    auto player = std::make_unique<TcpPlayer>();
    player->options = connectionOptions;
    player->receiveQueue().SetNotifier([this, slot = player->readySlot] { MarkReady(slot); });
    player->sendQueue = std::move(clientReceiveQueue);
    player->stage = TcpProtocol::Stage::Verifying;
    localPlayer_ = AddPlayer(std::move(player));
    return localPlayer_->sharedReceiveQueue();
}

TcpPlayer* GameServer::AddConnection(std::shared_ptr<IConnection> connection) {
    std::lock_guard guard(lock_);
    auto player = std::make_unique<TcpPlayer>();
    player->options = connectionOptions;
    player->custom = std::move(connection);
    player->stage = TcpProtocol::Stage::Verifying;
    return AddPlayer(std::move(player));
}

void GameServer::DetachLocalPlayer() {
    std::lock_guard guard(lock_);
    if (localPlayer_) RemovePlayer(localPlayer_);
    localPlayer_ = nullptr;
}

TcpPlayer* GameServer::GetPlayer(int32_t id) const {
    auto it = playersByID_.find(id);
    return it == playersByID_.end() ? nullptr : it->second;
}

TcpPlayer* GameServer::GetPlayer(const IPEndPoint& udp) const {
    auto it = playersByUdp_.find(udp);
    return it == playersByUdp_.end() ? nullptr : it->second;
}

TcpPlayer* GameServer::GetPlayer(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const auto& p : players_)
        if (p->name == name) return p.get();
    auto lower = [](std::string_view s) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    };
    const std::string needle = lower(name);
    for (const auto& p : players_)
        if (lower(p->name).find(needle) != std::string::npos) return p.get();
    for (const auto& p : players_)
        if (p->HasAlias(name)) return p.get();
    return nullptr;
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
