// The identification handshake of TcpProtocol: RequestID from the client, checked by the
// server, and the server's ResponseID checked by the client.
#include <fmt/format.h>

#include "net/wire/msg_connection.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET {

void TcpProtocol::SendRequestID() {
    const Msg::RequestID request{kProtocolVersion, name.empty() ? "Guest" : name, data};
    SendTcpPacket(Msg::MakePacket(request), false);
}

bool TcpProtocol::VerifyRequestID(BinaryReader& reader) {
    if (static_cast<Packet>(reader.ReadByte()) != Packet::RequestID) return false;
    auto request = Msg::ReadMessage<Msg::RequestID>(reader);
    if (!request || request->version != kProtocolVersion) return false;
    name = std::move(request->name);
    data = std::move(request->data);
    stage = Stage::Connected;
    return true;
}

void TcpProtocol::AssignID(PlayerIdCounter& ids) {
    if (id == 0) id = ids.Next();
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
    // Closing comes first because it can clear the receive queue, which would discard the error
    // queued next.
    Close(false);
    AddError(text);
    return false;
}

}  // namespace VlmNET
