// Payload forms of the catalogue's messages whose fields depend on earlier ones.
#include "net/wire/messages.h"

namespace VlmNET::Msg {

// Version 0 is a refusal, and its payload is that single int32. Otherwise the optional start time
// must stay last: no flag announces it, so the reader can only tell from the bytes left over.
void ResponseID::WriteTo(BinaryWriter& w) const {
    w.WriteInt32(version);
    if (version == 0) return;
    w.WriteInt32(playerID);
    w.WriteInt64(serverTime);
    if (serverStartTime) w.WriteInt64(*serverStartTime);
}

void ResponseID::ReadFrom(BinaryReader& r) {
    version = r.ReadInt32();
    // A refusal ends here, and the other fields keep the values they had.
    if (version == 0 || r.failed()) return;
    playerID = r.ReadInt32();
    serverTime = r.ReadInt64();
    // Eight or more bytes left mean the start time was sent; with fewer, the field stays as it
    // was.
    if (r.remaining() >= 8) serverStartTime = r.ReadInt64();
}

void RequestActivateUDP::WriteTo(BinaryWriter& w) const {
    if (playerID) w.WriteInt32(*playerID);
}

void RequestActivateUDP::ReadFrom(BinaryReader& r) {
    // A single leftover byte already counts as an id, so a truncated id of two bytes fails in
    // ReadInt32 instead of passing for the form without one.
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
    // Function id 0 marks a call by name, so only then does a string follow the packed id.
    if (v.functionID() == 0) w.WriteString(v.name);
}

void Get(BinaryReader& r, RfcId& v) {
    v.rfcID = r.ReadUInt32();
    // functionID() depends on the rfcID read just above. A numbered call clears the name, so a
    // reused v keeps no stale one.
    v.name = v.functionID() == 0 ? r.ReadString() : std::string();
}

// Parses the blob on a stream of its own. A count of one object with nothing behind it gives
// nullopt, not a partial list.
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
    // The id goes first because the reader needs it to know whether a name follows.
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

namespace VlmNET::Msg {

void Put(BinaryWriter& w, const PlayerDetails& v) {
    w.WriteInt32(v.playerID);
    w.WriteBool(v.sendDetails);
    // Without details an entry is five bytes: the int32 id and the bool.
    if (!v.sendDetails) return;
    w.WriteString(v.name);
    Put(w, v.data);
}

void Get(BinaryReader& r, PlayerDetails& v) {
    v.playerID = r.ReadInt32();
    v.sendDetails = r.ReadBool();
    if (!v.sendDetails) return;
    v.name = r.ReadString();
    Get(r, v.data);
}

// Gates ReadForward: an identifier not listed here is refused there before a byte is read.
bool IsForward(Packet id) {
    switch (id) {
        case Packet::ForwardToAll:
        case Packet::ForwardToAllSaved:
        case Packet::ForwardToOthers:
        case Packet::ForwardToOthersSaved:
        case Packet::ForwardToHost:
        case Packet::ForwardToPlayer:
        case Packet::ForwardByName:
        case Packet::Broadcast:
        case Packet::BroadcastAdmin:
            return true;
        default:
            return false;
    }
}

void ForwardCall::WriteTo(BinaryWriter& w) const {
    WriteHeader(w);
    Put(w, arguments);
}

// Everything before the arguments. At most one target field is written, chosen by packet, and
// ReadForward must branch in the same way or the channel and the call id shift.
void ForwardCall::WriteHeader(BinaryWriter& w) const {
    w.WriteInt32(senderID);
    if (packet == Packet::ForwardToPlayer) w.WriteInt32(targetID);
    if (packet == Packet::ForwardByName) w.WriteString(targetName);
    w.WriteInt32(channelID);
    Put(w, rfc);
}

std::optional<ForwardCall> ReadForward(Packet id, BinaryReader& r, bool withArguments) {
    if (!IsForward(id)) return std::nullopt;
    ForwardCall call;
    call.packet = id;
    call.senderID = r.ReadInt32();
    if (id == Packet::ForwardToPlayer) call.targetID = r.ReadInt32();
    if (id == Packet::ForwardByName) call.targetName = r.ReadString();
    call.channelID = r.ReadInt32();
    Get(r, call.rfc);
    // Without arguments the reader stops just behind the call id, and call.arguments stays empty.
    if (withArguments && !r.failed()) Get(r, call.arguments);
    if (r.failed()) return std::nullopt;
    return call;
}

void CreationBody::WriteTo(BinaryWriter& w) const {
    w.WriteByte(functionID);
    if (functionID == 0) w.WriteString(functionName);
    w.WriteString(templatePath);
    Put(w, arguments);
}

void CreationBody::ReadFrom(BinaryReader& r) {
    functionID = r.ReadByte();
    // The function byte decides whether a name is present; a numbered function resets it.
    functionName = functionID == 0 ? r.ReadString() : std::string();
    templatePath = r.ReadString();
    if (!r.failed()) Get(r, arguments);
}

// Packs the body into raw bytes that a RequestCreateObject can carry; FromRest reverses it.
Rest CreationBody::ToRest() const {
    ByteStream stream;
    BinaryWriter w(stream);
    WriteTo(w);
    return {stream.ToVector()};
}

std::optional<CreationBody> CreationBody::FromRest(const Rest& body) {
    ByteStream stream(body.bytes);
    BinaryReader r(stream);
    return ReadMessage<CreationBody>(r);
}

}  // namespace VlmNET::Msg
