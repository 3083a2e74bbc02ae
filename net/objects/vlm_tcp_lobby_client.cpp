/*
 * Drives a TCP lobby connection from the frame update and turns its packets into changes of the
 * shared server list. Update resolves the address, connects when due and drains received packets
 * into Process, which asks for the list once the lobby's ID response is verified. However many
 * packets arrive in a frame, one change is raised at the end. OnDisable drops the connection and
 * resets the state so that Update starts over.
 */
#include "net/objects/vlm_tcp_lobby_client.h"

#include <exception>

#include "net/server/game_server.h"
#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/received_packet.h"

namespace VlmNET {

void VlmTcpLobbyClient::Update() {
    // Set before resolving, so a failed lookup is reported once and not tried again until the
    // component is disabled and enabled.
    if (!resolved_) {
        resolved_ = true;
        std::string error;
        remoteEndPoint = ResolveRemote(error);
        if (!remoteEndPoint) protocol.AddError(error);
    }
    const int64_t now = Now();
    if (remoteEndPoint && protocol.stage == TcpProtocol::Stage::NotConnected && nextConnect < now) {
        // Moved on before connecting, so a failed attempt still waits the full interval. The
        // initial 0 lets the first attempt go out at once.
        nextConnect = now + kRetryMs;
        protocol.Connect(remoteEndPoint);
    }
    bool changed = false;
    BufferRef buffer;
    while (protocol.ReceivePacket(buffer)) {
        try {
            changed |= Process(*buffer);
        } catch (const std::exception& e) {
            // A packet that throws while being read ends the connection; the branch above may
            // connect again once the stage is NotConnected and the retry time has passed.
            SetError(e.what());
            protocol.Close(false);
            changed = true;
        }
    }
    if (changed) RaiseChange();
}

bool VlmTcpLobbyClient::Process(Buffer& buffer) {
    const std::optional<Packet> id = OpenReceived(buffer);
    if (!id) return false;
    BinaryReader& reader = buffer.reader();
    switch (*id) {
        case Packet::Error:
            SetError(reader.ReadString());
            return true;
        case Packet::Disconnect:
            Clear();
            return true;
        case Packet::ResponseServerList: {
            ServerList& list = shared().knownServers;
            list.Clear();
            // A malformed list merges nothing; the cleared list stands.
            list.ReadFrom(reader, Now());
            shared().errorString.clear();
            return true;
        }
        case Packet::ResponseID:
            if (protocol.VerifyResponseID(*id, reader)) {
                SetActive(true);
                BinaryWriter& w = TcpProtocol::BeginSend(Packet::RequestServerList);
                w.WriteUInt16(GameServer::gameID);
                protocol.EndSend();
            }
            // Verification changes the connection but not the list, so no change is raised until
            // the list itself arrives.
            return false;
        default:
            return false;
    }
}

void VlmTcpLobbyClient::OnDisable() {
    SetActive(false);
    protocol.Disconnect();
    Clear();
    RaiseChange();
    // Enabled again, it resolves and connects afresh.
    resolved_ = false;
    nextConnect = 0;
}

}  // namespace VlmNET
