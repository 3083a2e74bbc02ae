// TcpLobbyServer: start and stop, the loop pass (accept, packets, pushes) and the packets of
// one connection.
#include "net/server/tcp_lobby_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/clock.h"
#include "net/server/alias_rules.h"
#include "net/server/server_log.h"
#include "net/server/status_page.h"
#include "net/wire/messages.h"

namespace VlmNET {
namespace {

// Names of the file store stay below its root: an absolute name would replace the root when
// joined to it.
bool IsStoreName(const std::string& name) {
    // The empty test comes first because front() needs a character. Refusing ':' anywhere also
    // keeps out names with a drive, such as C:x.
    return !name.empty() && name.front() != '/' && name.front() != '\\' &&
           name.find(':') == std::string::npos;
}

}  // namespace

TcpLobbyServer::~TcpLobbyServer() {
    Stop();
}

int32_t TcpLobbyServer::port() const {
    return active_ ? listener_.port() : 0;
}

bool TcpLobbyServer::Start(int32_t port) {
    Stop();
    files.LoadBanList();
    if (!listener_.Start(listenerInterface, port, kBacklog)) return false;
    connectionOptions.clock = clock;
    time_ = clock->UtcMilliseconds();
    active_ = true;
    if (runThread) thread_.Start([this] { RunEveryMillisecond(thread_, [this] { Update(); }); });
    return true;
}

void TcpLobbyServer::Stop() {
    // The loop stops first, as it uses the listener, the connections and the list cleared below.
    thread_.Stop();
    listener_.Close();
    // The registered servers notice the closed connection and register again once the lobby
    // is back.
    for (auto& c : connections_) c->link.Disconnect();
    connections_.clear();
    serverList.Clear();
    active_ = false;
}

// Counts a change on every call, even when a known server registers again with the same data, so
// listeners get the list once more.
void TcpLobbyServer::AddServer(const std::string& name, int32_t playerCount,
                               const IPEndPoint& internalAddress,
                               const IPEndPoint& externalAddress) {
    lastChange_ = time_.load();
    ++changes_;
    serverList.Add(name, playerCount, internalAddress, externalAddress, time_);
}

void TcpLobbyServer::RemoveServer(const IPEndPoint& internalAddress,
                                  const IPEndPoint& externalAddress) {
    if (!serverList.Remove(internalAddress, externalAddress)) return;
    lastChange_ = time_.load();
    ++changes_;
}

// The order matters: the clock is read once for the whole pass, new connections are polled in the
// pass that accepts them, and a registration handled by PollConnections can go out with PushList
// in the same pass.
void TcpLobbyServer::Update() {
    time_ = clock->UtcMilliseconds();
    AcceptPending();
    PollConnections();
    if (connections_.size() > static_cast<size_t>(instantLimit)) instantUpdates_ = false;
    PushList();
}

void TcpLobbyServer::AcceptPending() {
    for (asio::ip::tcp::socket& socket : listener_.Take()) {
        std::error_code e;
        const auto remote = socket.remote_endpoint(e);
        if (e || !socket.is_open() || files.banList.contains(remote.address().to_string())) {
            socket.close(e);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->link.options = connectionOptions;
        c->link.lastReceivedTime = time_.load();
        // The vector owns each Connection through a pointer, so its address stays valid when the
        // vector grows.
        Connection* added = connections_.emplace_back(std::move(c)).get();
        added->link.StartReceiving(std::move(socket));
    }
}

// The stage is set by hand because StartReceiving is not called for such a carrier. The returned
// pointer stays owned by connections_ and is valid until PollConnections or Stop removes the
// connection.
TcpLobbyServer::Connection* TcpLobbyServer::AddConnection(std::shared_ptr<IConnection> connection) {
    auto c = std::make_unique<Connection>();
    c->link.options = connectionOptions;
    c->link.custom = std::move(connection);
    c->link.stage = TcpProtocol::Stage::Verifying;
    return connections_.emplace_back(std::move(c)).get();
}

// Handles what is queued on a connection before moving to the next, then removes the connection if
// it has ended. The index advances only when nothing was erased: after erasing index 1 of three,
// the former index 2 stands at 1 and must be looked at next.
void TcpLobbyServer::PollConnections() {
    for (size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        if (c.link.isSocketConnected()) {
            BufferRef buffer;
            while (c.link.stage != TcpProtocol::Stage::NotConnected &&
                   c.link.ReceivePacket(buffer)) {
                if (buffer->size() > 0 && !ProcessPacket(buffer, c)) {
                    c.link.Disconnect();
                    Unregister(c);
                }
            }
        }
        if (c.link.stage == TcpProtocol::Stage::NotConnected || !c.link.isSocketConnected()) {
            Unregister(c);
            c.link.Close(false);
            connections_.erase(connections_.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// May run twice for one connection, for a refused packet and again when PollConnections removes
// it. RemoveServer counts a change only if the list removed something, so the repeat causes no
// extra push.
void TcpLobbyServer::Unregister(Connection& c) {
    if (c.entry) RemoveServer(c.entry->internalAddress, c.entry->externalAddress);
}

// A listener is due when its sentChange lies behind the change count and, in slow mode, 4000 ms
// have passed since lastSend: after a push at 10000 the next goes out at 14000 at the earliest and
// covers all changes in between. The packet is built once, for the first connection that is due,
// and shared by the rest of the pass.
void TcpLobbyServer::PushList() {
    const int64_t now = time_;
    const uint64_t changes = changes_;
    BufferRef push;
    for (auto& c : connections_) {
        if (c->link.stage != TcpProtocol::Stage::Connected || c->link.id == 0 || c->lastSend == 0)
            continue;
        if (c->sentChange >= changes) continue;
        if (!instantUpdates_ && c->lastSend + kSlowPushInterval > now) continue;
        if (!push) push = MakeListPush();
        c->link.SendTcpPacket(push);
        c->lastSend = now;
        c->sentChange = changes;
    }
}

// The listed servers, then the entry of every connected game server: those registered here
// appear twice, and readers merge entries that denote the same server.
BufferRef TcpLobbyServer::MakeListPush() const {
    Msg::ResponseServerList push;
    // Player counts are clamped before narrowing: 70000 goes out as 65535, where a plain cast
    // would give 4464, and -1 goes out as 0. Entries beyond 65535 are left out.
    auto add = [&](const ServerList::Entry& e) {
        if (push.list.entries.size() == 0xFFFF) return;
        push.list.entries.push_back({e.name,
                                     static_cast<uint16_t>(std::clamp(e.playerCount, 0, 0xFFFF)),
                                     e.internalAddress, e.externalAddress});
    };
    for (const ServerList::Entry& e : serverList.entries()) add(e);
    for (const auto& c : connections_)
        if (c->link.stage == TcpProtocol::Stage::Connected && c->entry) add(*c->entry);
    return Msg::MakePacket(push);
}

bool TcpLobbyServer::IsListener(const Connection& c) const {
    return c.link.id != 0 && c.link.stage == TcpProtocol::Stage::Connected && c.lastSend != 0;
}

// Counts the listeners handed the packet, not confirmed deliveries. With target 0 the sender of a
// chat line gets it back too if it listens.
int32_t TcpLobbyServer::Send(const BufferRef& buffer, int32_t targetID) {
    int32_t count = 0;
    for (auto& c : connections_) {
        if (!IsListener(*c) || (targetID != 0 && c->link.id != targetID)) continue;
        c->link.SendTcpPacket(buffer);
        ++count;
    }
    return count;
}

void TcpLobbyServer::Print(const Connection& c, const std::string& text) const {
    ServerLog::Print(
        fmt::format("[{}] {} ({}): {}", c.link.id.load(), c.link.name, c.link.address(), text));
}

// The stage decides what a packet may do: a browser gets at most its page and is dropped, an
// unverified connection must first pass the request for an id, and only later packets reach Route.
// The httpGet test peeks at the identifier, so the reader still stands before it for
// VerifyRequestID and Route.
bool TcpLobbyServer::ProcessPacket(const BufferRef& buffer, Connection& c) {
    BinaryReader& reader = buffer->reader();
    reader.ClearFailure();
    const int64_t now = time_;

    // The transport may queue a browser's request a moment before it marks the stage.
    const bool httpGet =
        buffer->size() > 0 &&
        static_cast<Packet>(buffer->buffer()[buffer->position()]) == Packet::RequestHTTPGet &&
        c.link.options.httpGetSupport;
    if (c.link.stage == TcpProtocol::Stage::WebBrowser ||
        (httpGet && c.link.stage == TcpProtocol::Stage::Verifying)) {
        if (httpGet) ServeStatusPage(c);
        return false;
    }

    if (c.link.stage == TcpProtocol::Stage::Verifying) {
        if (!c.link.VerifyRequestID(reader)) {
            ServerLog::Print(c.link.address() + " has failed the verification step");
            return false;
        }
        // The name is checked before an id is assigned, so a refused connection uses none up.
        if (c.link.name.empty() || files.banList.contains(c.link.name)) return false;
        c.link.AssignID(playerIds_);
        c.link.SendTcpPacket(
            Msg::MakePacket(Msg::ResponseID{kProtocolVersion, c.link.id, now, {}}));
        return true;
    }

    return Route(c, reader);
}

bool TcpLobbyServer::OnAddServer(Connection& c, Msg::RequestAddServer& m) {
    c.link.id = 0;  // a registered game server never receives pushes
    ServerList::Entry entry{m.server.name,
                            m.server.playerCount,
                            m.server.internalAddress,
                            m.server.externalAddress,
                            time_,
                            {}};
    if ((!files.banList.empty() &&
         files.banList.contains(entry.externalAddress.address.to_string())) ||
        files.IsBanned(entry.name)) {
        ServerLog::Print(c.link.name + " has failed the ban check");
        return false;
    }
    // The server's own port stays: only the address is learnt from the connection.
    if (IsNoneAddress(entry.externalAddress.address)) {
        if (auto remote = c.link.tcpEndPoint()) entry.externalAddress.address = remote->address;
    }
    // A server that registers under other addresses gives up its old entry first; otherwise that
    // entry would stay listed after the connection ends, since Unregister knows only the latest
    // pair.
    if (c.entry && !c.entry->SameServer(entry.internalAddress, entry.externalAddress))
        Unregister(c);
    c.entry = entry;
    AddServer(entry.name, entry.playerCount, entry.internalAddress, entry.externalAddress);
    return true;
}

bool TcpLobbyServer::OnRemoveServer(Connection& c, Msg::RequestRemoveServer&) {
    Unregister(c);
    return true;
}

bool TcpLobbyServer::OnServerList(Connection& c, Msg::RequestServerList&) {
    // Sends nothing itself: these marks make PushList serve the connection. The 1 is non-zero,
    // which makes it a listener, and so old that slow mode does not hold it back (1 + 4000 is far
    // below the current UTC time). A sentChange of 0 lies behind any counted change, so a repeated
    // request brings the whole list again.
    c.lastSend = 1;
    c.sentChange = 0;
    return true;
}

bool TcpLobbyServer::OnPing(Connection& c, Msg::RequestPing&) {
    const int64_t now = time_;
    c.link.SendTcpPacket(
        Msg::MakePacket(Msg::ResponsePing{now, static_cast<uint16_t>(
                                                   std::min<size_t>(serverList.size(), 0xFFFF))}));
    if (c.entry) c.entry->recordTime = now;
    return true;
}

bool TcpLobbyServer::OnSetName(Connection& c, Msg::RequestSetName& m) {
    c.link.name = std::move(m.name);
    return true;
}

bool TcpLobbyServer::OnSaveFile(Connection&, Msg::RequestSaveFile& m) {
    if (!IsStoreName(m.fileName)) return true;
    // Saving no bytes deletes the file, which fits OnLoadFile, where a missing file and a refused
    // name are both answered with empty data.
    if (m.data.bytes.empty()) {
        files.DeleteFile(m.fileName);
    } else {
        files.SaveFile(m.fileName, m.data.bytes);
    }
    return true;
}

bool TcpLobbyServer::OnLoadFile(Connection& c, Msg::RequestLoadFile& m) {
    auto bytes = IsStoreName(m.fileName) ? files.LoadFile(m.fileName) : std::nullopt;
    c.link.SendTcpPacket(
        Msg::MakePacket(Msg::ResponseLoadFile{m.fileName, {bytes.value_or(std::vector<uint8_t>{})}}));
    return true;
}

bool TcpLobbyServer::OnDeleteFile(Connection&, Msg::RequestDeleteFile& m) {
    if (IsStoreName(m.fileName)) files.DeleteFile(m.fileName);
    return true;
}

bool TcpLobbyServer::OnSetAlias(Connection& c, Msg::RequestSetAlias& m) {
    if (files.banList.contains(m.alias) || IsRefusedAlias(m.alias)) {
        Print(c, "FAILED a ban check: " + m.alias);
        return false;
    }
    c.lastSend = 1;
    c.sentChange = 0;
    c.link.AddAlias(m.alias);
    return true;
}

bool TcpLobbyServer::OnSendChat(Connection& c, Msg::RequestSendChat& m) {
    BufferRef chat = Msg::MakePacket(
        Msg::LobbyResponseSendChat{c.link.id, c.link.name, m.text, m.targetID != 0});
    // A count of 0 covers an unknown target, a target that does not listen, and a message to all
    // when nobody listens.
    if (Send(chat, m.targetID) == 0) c.link.SendError("Player not found");
    return true;
}

void TcpLobbyServer::ServeStatusPage(Connection& c) {
    int32_t servers = 0;
    int64_t players = 0;
    std::string lines;
    // Servers registered over a live connection appear here, not those added by calling AddServer
    // directly.
    for (const auto& other : connections_) {
        if (other->link.stage != TcpProtocol::Stage::Connected || !other->entry) continue;
        ++servers;
        players += other->entry->playerCount;
        std::string name = other->entry->name;
        // Keeps one line per server: the name A, newline, B with 3 players gives "3 A|B".
        std::replace(name.begin(), name.end(), '\n', '|');
        lines += fmt::format("{} {}\n", other->entry->playerCount, name);
    }
    BufferRef page =
        MakeStatusPage(fmt::format("Servers: {}\nPlayers: {}\n{}", servers, players, lines));
    c.link.SendTcpPacket(page, true);
}

}  // namespace VlmNET
