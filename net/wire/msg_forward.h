// Catalogue: the forwarded remote call, shared by every Forward… and Broadcast identifier, and
// the creation body of networked objects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/wire/message_fields.h"
#include "net/wire/msg_objects.h"

namespace VlmNET::Msg {

// True for the identifiers whose payload is a forwarded call.
bool IsForward(Packet id);

// senderID, [targetID | targetName], channelID, rfcID [+ name], arguments. ForwardToPlayer
// adds the target's id and ForwardByName its name after the sender. The server relays these
// frames byte for byte, so it reads the header only (ReadForward without arguments).
struct ForwardCall {
    Packet packet = Packet::ForwardToAll;
    int32_t senderID = 0;
    int32_t targetID = 0;    // ForwardToPlayer only
    std::string targetName;  // ForwardByName only
    int32_t channelID = 0;
    RfcId rfc;
    Arguments arguments;

    void WriteTo(BinaryWriter& w) const;
    // Everything before the arguments, for senders that write the arguments themselves.
    void WriteHeader(BinaryWriter& w) const;
};
// The forwarded call of identifier `id` (the reader behind it); without `withArguments` the
// reader stops after the rfcID. Nothing for another identifier or a malformed payload.
std::optional<ForwardCall> ReadForward(Packet id, BinaryReader& r, bool withArguments = true);

// How a networked object is built: the creation function by id (1..255) or, with id 0, by
// name; the template path; the creation arguments. Carried verbatim by RequestCreateObject
// and ResponseCreateObject.
struct CreationBody {
    uint8_t functionID = 0;
    std::string functionName;  // only when functionID is 0
    std::string templatePath;
    Arguments arguments;

    void WriteTo(BinaryWriter& w) const;
    void ReadFrom(BinaryReader& r);
    Rest ToRest() const;
    static std::optional<CreationBody> FromRest(const Rest& body);
};

}  // namespace VlmNET::Msg
