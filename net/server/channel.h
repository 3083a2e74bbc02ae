// Channel: a room on the game server — its members and host, and everything a late joiner needs
// to rebuild the room: level, channel data, objects created at run time, static objects
// destroyed so far, and remembered ("saved") remote calls, stored as raw argument bytes and
// replayed without decoding.
//
// Owned by GameServer (shared, so that forward records of moved objects can outlive a deleted
// channel safely) and touched only on the server thread under the server lock. The channel owns
// the buffers of its remembered calls and created objects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/wire/buffer.h"
#include "net/wire/msg_objects.h"
#include "net/wire/player.h"

namespace VlmNET {

class TcpPlayer;

class Channel : public DataNodeContainer {
  public:
    // Object ids below this belong to objects placed in a level.
    static constexpr uint32_t kFirstDynamicID = 32768;
    static constexpr uint32_t kLastDynamicID = 16777215;
    // How long a moved object's calls are still re-addressed to its new channel.
    static constexpr int64_t kForwardRecordLifetime = 10000;

    enum ObjectType : uint8_t { kNotRemembered = 0, kPersistent = 1, kRemovedWithOwner = 2 };

    // A remembered call: uid = object id << 8 | function id; the name only for function id 0.
    struct RFC {
        uint32_t uid = 0;
        std::optional<std::string> functionName;
        BufferRef data;

        uint32_t objectID() const { return uid >> 8; }
        uint8_t functionID() const { return static_cast<uint8_t>(uid & 0xFF); }
        // Writes the call as a ForwardToOthers frame from sender 0 at `offset` of `buffer`;
        // returns the offset behind it.
        int32_t WritePacket(int32_t channelID, Buffer& buffer, int32_t offset) const;
        // The payload of that frame: the argument bytes follow unchanged.
        void WritePayload(BinaryWriter& writer, int32_t channelID) const;
    };

    struct CreatedObject {
        int32_t playerID = 0;  // owner
        uint32_t objectID = 0;
        uint8_t type = kPersistent;
        BufferRef buffer;  // the creation body; may be empty
    };

    struct ForwardRecord {
        uint32_t oldID = 0;
        std::weak_ptr<Channel> newChannel;
        uint32_t newID = 0;
        int64_t expiryTime = 0;
    };

    int32_t id = 0;
    std::string password;
    std::string level;
    bool persistent = false;
    bool closed = false;
    bool locked = false;
    bool isLeaving = false;  // client-side only
    uint16_t playerLimit = 65535;
    // Members in join order, kept in step with each player's channels by ChannelRegistry, the
    // only one that changes them.
    const std::vector<TcpPlayer*>& players = players_;
    std::vector<RFC> rfcs;
    // Objects created at run time; changed only through the calls below, which keep the ids
    // in use in step with them.
    const std::vector<CreatedObject>& created = created_;
    std::vector<uint32_t> destroyed;
    uint32_t objectCounter = kLastDynamicID;
    TcpPlayer* host = nullptr;
    std::vector<ForwardRecord> forwardRecords;

    explicit Channel(int32_t id = 0) : id(id) {}

    // The name under which a call is remembered: only calls without a function id have one.
    static std::optional<std::string> NameOf(const Msg::RfcId& rfc) {
        if (rfc.functionID() != 0) return std::nullopt;
        return rfc.name;
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool hasData() const;
    bool isOpen() const { return !closed && players.size() < playerLimit; }

    // The next free dynamic object id, counting down from 16777214 and wrapping.
    uint32_t GetUniqueID();
    void AddCreatedObject(CreatedObject object);
    TcpPlayer* GetPlayer(int32_t playerID) const;
    // Objects whose owner is no longer a member pass to `playerID`.
    void GiveOrphansTo(int32_t playerID);
    // Forgets remembered calls, created and destroyed objects, and the id counter.
    void Reset();
    // Sends the buffer by TCP to every connected member.
    void SendToAll(const BufferRef& buffer) const;

    bool ChangeObjectOwner(uint32_t objectID, int32_t playerID);
    // A static id is marked destroyed (false when it already was), a dynamic one must exist.
    // Either way its remembered calls go.
    bool DestroyObject(uint32_t objectID);
    void DestroyObjectRFCs(uint32_t objectID);
    // Moves a dynamic object to `to` under a new id and leaves a forward record behind; the
    // moved object (in `to`), or none. A static id logs an error.
    CreatedObject* TransferObject(uint32_t objectID, const std::shared_ptr<Channel>& to,
                                  int64_t time);

    // Remembers a call (replacing an earlier one with the same uid and name, which then goes
    // to the end). Calls to objects that moved follow their forward record.
    void AddRFC(uint32_t uid, const std::optional<std::string>& name, std::span<const uint8_t> data,
                int64_t time);
    void DeleteRFC(uint32_t uid, const std::optional<std::string>& name, int64_t time);

    // Writes one exported object; false when there is nothing to export under that id.
    bool ExportObject(uint32_t objectID, BinaryWriter& writer, int64_t time);
    // Reads one exported object, creates it (owned by `playerID`) with its calls and tells the
    // members; the new id, or 0 when the data is malformed.
    uint32_t ImportObject(int32_t playerID, BinaryReader& reader);
    uint32_t ImportObject(int32_t playerID, const Msg::ExportedObject& object);

    // The channel record of the world file.
    void SaveTo(BinaryWriter& writer) const;
    // False (with the channel unchanged) for a record of an older version or a malformed one.
    bool LoadFrom(BinaryReader& reader);

  private:
    friend class ChannelRegistry;

    // Takes `player` out of the channel and settles what he owned: objects removed with their
    // owner go (their ids into `destroyedOut`), others pass to the first remaining player.
    void RemovePlayer(TcpPlayer* player, std::vector<uint32_t>& destroyedOut);
    CreatedObject* FindCreated(uint32_t objectID);
    // The live forward record for `oldID`; expired records are dropped on the way.
    const ForwardRecord* FollowForward(uint32_t oldID, int64_t time);
    void RemoveRFCsOf(uint32_t objectID);

    std::vector<TcpPlayer*> players_;
    std::vector<CreatedObject> created_;
    std::unordered_set<uint32_t> createdIDs_;
};

}  // namespace VlmNET
