// Payload forms of the catalogue's messages whose fields depend on earlier ones.
#include "net/wire/messages.h"

namespace VlmNET::Msg {

void ResponseID::WriteTo(BinaryWriter& w) const {
    w.WriteInt32(version);
    if (version == 0) return;
    w.WriteInt32(playerID);
    w.WriteInt64(serverTime);
    if (serverStartTime) w.WriteInt64(*serverStartTime);
}

void ResponseID::ReadFrom(BinaryReader& r) {
    version = r.ReadInt32();
    if (version == 0 || r.failed()) return;
    playerID = r.ReadInt32();
    serverTime = r.ReadInt64();
    if (r.remaining() >= 8) serverStartTime = r.ReadInt64();
}

void RequestActivateUDP::WriteTo(BinaryWriter& w) const {
    if (playerID) w.WriteInt32(*playerID);
}

void RequestActivateUDP::ReadFrom(BinaryReader& r) {
    if (r.remaining() > 0) playerID = r.ReadInt32();
}

void ResponseJoinChannel::WriteTo(BinaryWriter& w) const {
    w.WriteInt32(channelID);
    w.WriteBool(success);
    if (!success) w.WriteString(message);
}

void ResponseJoinChannel::ReadFrom(BinaryReader& r) {
    channelID = r.ReadInt32();
    success = r.ReadBool();
    if (!success) message = r.ReadString();
}

void Put(BinaryWriter& w, const RfcId& v) {
    w.WriteUInt32(v.rfcID);
    if (v.functionID() == 0) w.WriteString(v.name);
}

void Get(BinaryReader& r, RfcId& v) {
    v.rfcID = r.ReadUInt32();
    v.name = v.functionID() == 0 ? r.ReadString() : std::string();
}

std::optional<ExportedObjects> DecodeExport(const Blob& data) {
    ByteStream stream(data.bytes);
    BinaryReader r(stream);
    ExportedObjects objects;
    Get(r, objects);
    if (r.failed()) return std::nullopt;
    return objects;
}

Blob EncodeExport(const ExportedObjects& objects) {
    ByteStream stream;
    BinaryWriter w(stream);
    Put(w, objects);
    return {stream.ToVector()};
}

void RequestKick::WriteTo(BinaryWriter& w) const {
    w.WriteInt32(channelID);
    w.WriteInt32(playerID);
    if (playerID == 0) w.WriteString(playerName);
}

void RequestKick::ReadFrom(BinaryReader& r) {
    channelID = r.ReadInt32();
    playerID = r.ReadInt32();
    if (playerID == 0) playerName = r.ReadString();
}

void RequestBan::WriteTo(BinaryWriter& w) const {
    w.WriteInt32(playerID);
    if (playerID == 0) w.WriteString(keyword);
}

void RequestBan::ReadFrom(BinaryReader& r) {
    playerID = r.ReadInt32();
    if (playerID == 0) keyword = r.ReadString();
}

}  // namespace VlmNET::Msg
