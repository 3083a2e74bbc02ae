/*
 * Connects to a lobby, requests its server list once the identification is accepted, and chooses
 * one entry from the answer. FetchServerList owns the connection and polls it, while Process turns
 * each packet into a step and fills the shared result. PickServer is a pure choice over a list,
 * and PickServerFromLobby chains the two and words the error when nothing can be picked.
 */
#include "net/client/lobby_pick.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/received_packet.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET {

namespace {

// Waiting keeps the polling going; the other two end it, with the result already filled in by
// Process.
enum class Step { Waiting, Answered, Failed };

// One packet of the lobby's answer; `result` gathers the list or the reason for failing.
Step Process(TcpProtocol& lobby, Buffer& buffer, LobbyListResult& result) {
    const std::optional<Packet> id = OpenReceived(buffer);
    if (!id) return Step::Waiting;
    BinaryReader& reader = buffer.reader();
    switch (*id) {
        case Packet::Error:
            result.error = reader.ReadString();
            if (result.error.empty()) result.error = "the lobby reported an error";
            return Step::Failed;
        case Packet::Disconnect:
            if (result.error.empty()) result.error = "the lobby closed the connection";
            return Step::Failed;
        case Packet::ResponseID:
            if (!lobby.VerifyResponseID(*id, reader)) {
                result.error = "the lobby did not accept the identification";
                return Step::Failed;
            }
            // A lobby pushes its list after a change only, and one that never listed a server
            // has none to push; the ping's answer tells how many it lists.
            lobby.SendTcpPacket(Msg::MakePacket(Msg::RequestServerList{}));
            lobby.SendTcpPacket(Msg::MakePacket(Msg::RequestPing{}));
            return Step::Waiting;
        case Packet::ResponsePing: {
            const auto ping = Msg::ReadMessage<Msg::ResponsePing>(reader);
            // A count of 0 settles the answer as an empty list, while 3, say, means waiting on for
            // ResponseServerList. An unreadable ping is passed over as well.
            if (!ping || ping->playerCount != 0) return Step::Waiting;  // the list is on its way
            result.answered = true;
            return Step::Answered;
        }
        case Packet::ResponseServerList: {
            ServerList list;
            if (!list.ReadFrom(reader, 0)) {
                result.error = "the lobby's server list is malformed";
                return Step::Failed;
            }
            result.servers = list.entries();
            result.answered = true;
            return Step::Answered;
        }
        default:
            return Step::Waiting;
    }
}

}  // namespace

LobbyListResult FetchServerList(const IPEndPoint& lobby, std::chrono::milliseconds timeout) {
    LobbyListResult result;
    TcpProtocol protocol;
    protocol.Connect(lobby);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Step step = Step::Waiting;
    while (step == Step::Waiting && std::chrono::steady_clock::now() < deadline) {
        BufferRef buffer;
        // Drains what has arrived before sleeping, but stops at the first deciding packet so that
        // a later one cannot alter the result.
        while (step == Step::Waiting && protocol.ReceivePacket(buffer)) {
            step = Process(protocol, *buffer, result);
        }
        if (step == Step::Waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Still Waiting here means the time ran out; a Failed step has set its own error.
    if (step == Step::Waiting) {
        result.error = fmt::format("no answer from the lobby at {} within {} ms", lobby.ToString(),
                                   timeout.count());
    }
    protocol.Disconnect();
    return result;
}

std::optional<ServerList::Entry> PickServer(std::span<const ServerList::Entry> servers,
                                            int32_t capacity) {
    const ServerList::Entry* best = nullptr;
    // A strict order, so an equal entry never replaces the current best. Addresses compare as
    // text, not as numbers, which is enough to fix the order.
    const auto before = [](const ServerList::Entry& a, const ServerList::Entry& b) {
        if (a.playerCount != b.playerCount) return a.playerCount < b.playerCount;
        if (a.name != b.name) return a.name < b.name;
        return a.externalAddress.ToString() < b.externalAddress.ToString();
    };
    for (const ServerList::Entry& s : servers) {
        // Counts above the capacity are passed over too, and a capacity of 0 rules out even a
        // server with 0 players.
        if (s.playerCount >= capacity) continue;
        if (!best || before(s, *best)) best = &s;
    }
    if (!best) return std::nullopt;
    // Returned by value, since best points into the caller's span.
    return *best;
}

LobbyPick PickServerFromLobby(const IPEndPoint& lobby, int32_t capacity,
                              std::chrono::milliseconds timeout) {
    LobbyListResult list = FetchServerList(lobby, timeout);
    // Passes on the lobby's own failure, so that it is not reported as an empty list.
    if (!list.answered) return {std::nullopt, list.error};
    LobbyPick pick{PickServer(list.servers, capacity), {}};
    if (!pick.server) {
        pick.error = list.servers.empty()
                         ? "the lobby lists no servers"
                         : fmt::format("all {} servers the lobby lists are full", list.servers.size());
    }
    return pick;
}

}  // namespace VlmNET
