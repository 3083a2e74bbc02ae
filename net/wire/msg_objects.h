// Catalogue: networked objects, remote-call addressing and exports. The forwarded call with
// its arguments is in msg_forward.h.
#pragma once

#include <string>

#include "net/wire/message_fields.h"

namespace VlmNET::Msg {

// A remote function call's address: (object id << 8) | function id, followed by the
// function's name only when the function id is 0.
struct RfcId {
    uint32_t rfcID = 0;
    std::string name;

    static RfcId Of(uint32_t objectID, uint8_t functionID) {
        return {(objectID << 8) | functionID, {}};
    }
    static RfcId Named(uint32_t objectID, std::string functionName) {
        return {objectID << 8, std::move(functionName)};
    }
    uint32_t objectID() const { return rfcID >> 8; }
    uint8_t functionID() const { return static_cast<uint8_t>(rfcID & 0xFF); }
    bool operator==(const RfcId&) const = default;
};
void Put(BinaryWriter& w, const RfcId& v);
void Get(BinaryReader& r, RfcId& v);

struct RequestRemoveRFC {
    static constexpr Packet id = Packet::RequestRemoveRFC;
    int32_t channelID = 0;
    RfcId rfc;
    VLM_FIELDS(channelID, rfc)
};

// How long the server remembers a created object.
enum class ObjectLifetime : uint8_t { NotRemembered = 0, Persistent = 1, RemovedWithOwner = 2 };

// The creation body (creation function, template path, arguments) stays in `body`, verbatim;
// CreationBody in msg_forward.h decodes it.
struct RequestCreateObject {
    static constexpr Packet id = Packet::RequestCreateObject;
    int32_t playerID = 0;
    int32_t channelID = 0;
    uint8_t type = 0;  // an ObjectLifetime
    Rest body;
    VLM_FIELDS(playerID, channelID, type, body)
};

struct ResponseCreateObject {
    static constexpr Packet id = Packet::ResponseCreateObject;
    int32_t ownerID = 0;
    int32_t channelID = 0;
    uint32_t objectID = 0;  // 0 for objects that are not remembered
    Rest body;
    VLM_FIELDS(ownerID, channelID, objectID, body)
};

struct RequestTransferObject {
    static constexpr Packet id = Packet::RequestTransferObject;
    int32_t fromChannelID = 0;
    int32_t toChannelID = 0;
    uint32_t objectID = 0;
    VLM_FIELDS(fromChannelID, toChannelID, objectID)
};

struct ResponseTransferObject {
    static constexpr Packet id = Packet::ResponseTransferObject;
    int32_t playerID = 0;
    int32_t fromChannelID = 0;
    int32_t toChannelID = 0;
    uint32_t oldObjectID = 0;
    uint32_t newObjectID = 0;
    VLM_FIELDS(playerID, fromChannelID, toChannelID, oldObjectID, newObjectID)
};

struct RequestDestroyObject {
    static constexpr Packet id = Packet::RequestDestroyObject;
    int32_t channelID = 0;
    uint32_t objectID = 0;
    VLM_FIELDS(channelID, objectID)
};

struct ResponseDestroyObject {
    static constexpr Packet id = Packet::ResponseDestroyObject;
    int32_t playerID = 0;  // 0 in the join sequence
    int32_t channelID = 0;
    Counted<uint16_t, uint32_t> objectIDs;
    VLM_FIELDS(playerID, channelID, objectIDs)
};

struct ForwardTargetNotFound {
    static constexpr Packet id = Packet::ForwardTargetNotFound;
    std::string targetName;
    VLM_FIELDS(targetName)
};

struct RequestSetOwner {
    static constexpr Packet id = Packet::RequestSetOwner;
    int32_t channelID = 0;
    uint32_t objectID = 0;
    int32_t newOwnerID = 0;
    VLM_FIELDS(channelID, objectID, newOwnerID)
};

struct ResponseSetOwner {
    static constexpr Packet id = Packet::ResponseSetOwner;
    int32_t channelID = 0;
    uint32_t objectID = 0;
    int32_t newOwnerID = 0;
    VLM_FIELDS(channelID, objectID, newOwnerID)
};

// ---- Export and import ----

struct ObjectAddress {
    int32_t channelID = 0;
    uint32_t objectID = 0;
    bool operator==(const ObjectAddress&) const = default;
    VLM_FIELDS(channelID, objectID)
};

// One remembered call of an exported object: its address and its argument bytes.
struct ExportedCall {
    RfcId rfc;
    Blob data;
    bool operator==(const ExportedCall&) const = default;
    VLM_FIELDS(rfc, data)
};

// An exported object: its creation body and its remembered calls.
struct ExportedObject {
    Blob body;
    Counted<int32_t, ExportedCall> calls;
    bool operator==(const ExportedObject&) const = default;
    VLM_FIELDS(body, calls)
};

using ExportedObjects = Counted<int32_t, ExportedObject>;

struct RequestExport {
    static constexpr Packet id = Packet::RequestExport;
    int32_t requestID = 0;
    Counted<int32_t, ObjectAddress> objects;
    VLM_FIELDS(requestID, objects)
};

// `data` holds ExportedObjects (an int32 count, then the objects); see DecodeExport.
struct ResponseExport {
    static constexpr Packet id = Packet::ResponseExport;
    int32_t requestID = 0;
    Blob data;
    VLM_FIELDS(requestID, data)
};
// The objects inside ResponseExport::data; nothing when they are malformed.
std::optional<ExportedObjects> DecodeExport(const Blob& data);
Blob EncodeExport(const ExportedObjects& objects);

struct RequestImport {
    static constexpr Packet id = Packet::RequestImport;
    int32_t requestID = 0;
    int32_t channelID = 0;
    ExportedObjects objects;
    VLM_FIELDS(requestID, channelID, objects)
};

struct ResponseImport {
    static constexpr Packet id = Packet::ResponseImport;
    int32_t requestID = 0;
    int32_t channelID = 0;
    Counted<int32_t, uint32_t> newObjectIDs;
    VLM_FIELDS(requestID, channelID, newObjectIDs)
};

}  // namespace VlmNET::Msg
