/*
 * Keeps a game server registered with a TCP lobby from a background thread. SendUpdate remembers
 * the server's state and raises updateNeeded_; the loop connects, verifies, sends the registration
 * when the flag is up and pings in quiet times. A lost connection is retried after a delay, and a
 * failed verification ends the loop.
 */
#include "net/server/tcp_lobby_server_link.h"

#include <chrono>

#include "net/wire/messages.h"

namespace VlmNET {

TcpLobbyServerLink::TcpLobbyServerLink(IPEndPoint remoteAddress)
    : LobbyServerLink(nullptr), remoteAddress_(std::move(remoteAddress)) {
    link_.name = "Link";
}

// The thread must end here, not in the base destructor, because it uses link_, which is destroyed
// before the base.
TcpLobbyServerLink::~TcpLobbyServerLink() {
    Stop();
    JoinThread();
}

void TcpLobbyServerLink::Start() {
    LobbyServerLink::Start();
    link_.options.clock = clock;
    nextConnect_ = 0;
}

void TcpLobbyServerLink::SendUpdate(const GameServer& server) {
    if (shutDown()) return;
    Remember(server);
    updateNeeded_ = true;
    StartThread([this] { LinkThread(); });
}

void TcpLobbyServerLink::LinkThread() {
    ResolveEndpoints();
    verifyFailed_ = false;
    while (!shutDown()) {
        const int64_t now = Now();
        const bool known = listing().has_value();
        if (known && !link_.isConnected() && !link_.isTryingToConnect() && now >= nextConnect_) {
            // The lobby drops the entry with its connection, so each new connection has to
            // register again.
            updateNeeded_ = true;
            nextConnect_ = now + kRetryInterval;
            link_.Connect(remoteAddress_);
        }
        ReceivePackets();
        if (verifyFailed_) return;
        if (wasConnected_ && !link_.isConnected() && !link_.isTryingToConnect()) {
            nextConnect_ = now + kRetryAfterLoss;
            wasConnected_ = false;
        } else if (known && link_.isConnected()) {
            // Cleared before sending, so an update that arrives during the send raises it again
            // and goes out on the next pass.
            if (updateNeeded_.exchange(false)) {
                nextPing_ = now + kPingInterval;
                SendRegistration();
            } else if (now > nextPing_) {
                nextPing_ = now + kPingInterval;
                link_.SendTcpPacket(Msg::MakePacket(Msg::RequestPing{}));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    link_.Disconnect();
}

void TcpLobbyServerLink::ReceivePackets() {
    BufferRef buffer;
    while (link_.ReceivePacket(buffer)) {
        if (link_.stage != TcpProtocol::Stage::Verifying || buffer->size() == 0) continue;
        BinaryReader& reader = buffer->reader();
        reader.ClearFailure();
        const auto id = static_cast<Packet>(reader.ReadByte());
        if (!link_.VerifyResponseID(id, reader)) {
            verifyFailed_ = true;
            return;
        }
        const int64_t lobbyTime = reader.ReadInt64();
        // A lobby time of 10500 at local time 10000 gives an offset of 500.
        timeOffset_ = reader.failed() ? 0 : lobbyTime - Now();
        wasConnected_ = true;
    }
}

void TcpLobbyServerLink::SendRegistration() {
    if (auto request = Registration()) link_.SendTcpPacket(Msg::MakePacket(*request));
}

}  // namespace VlmNET
