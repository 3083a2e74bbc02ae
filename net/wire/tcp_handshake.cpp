// The identification handshake of TcpProtocol: RequestID from the client, checked by the
// server, and the server's ResponseID checked by the client.
#include <fmt/format.h>

#include "net/wire/tcp_protocol.h"

namespace VlmNET {

void TcpProtocol::SendRequestID() {
    Buffer* b = Buffer::Create();
    BinaryWriter& w = b->BeginPacket(Packet::RequestID);
    w.WriteInt32(kProtocolVersion);
    w.WriteString(name.empty() ? "Guest" : name);
    // The data tree follows in the untagged node form; an absent tree is the empty name.
    w.WriteString("");
    b->EndPacket();
    SendTcpPacket(b, false);
    b->Recycle();
}

bool TcpProtocol::VerifyRequestID(BinaryReader& reader, Buffer* /*buffer*/) {
    if (static_cast<Packet>(reader.ReadByte()) != Packet::RequestID) return false;
    if (reader.ReadInt32() != kProtocolVersion) return false;
    std::string playerName = reader.ReadString();
    const std::string treeName = reader.ReadString();
    if (reader.failed() || !treeName.empty()) return false;
    name = std::move(playerName);
    stage = Stage::Connected;
    return true;
}

void TcpProtocol::AssignID() {
    if (id == 0) id = NextPlayerId();
}

bool TcpProtocol::VerifyResponseID(Packet packet, BinaryReader& reader) {
    std::string text;
    if (packet == Packet::ResponseID) {
        const int32_t version = reader.ReadInt32();
        const int32_t playerId = reader.ReadInt32();
        if (version == kProtocolVersion && !reader.failed()) {
            id = playerId;
            stage = Stage::Connected;
            return true;
        }
        id = 0;
        text = "Version mismatch! Server is running a different protocol version!";
    } else if (packet == Packet::Error) {
        text = fmt::format("Expected a response ID, got {}: {}", PacketName(packet),
                           reader.ReadString());
    } else {
        text = fmt::format("Expected a response ID, got {}", PacketName(packet));
    }
    Close(false);
    AddError(text);
    return false;
}

}  // namespace VlmNET
