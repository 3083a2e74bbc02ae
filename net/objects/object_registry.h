// ObjectRegistry: the networked objects of one app context by (channel, object id) and per
// channel in registration order, the forward records that redirect calls after a transfer,
// and the counters that hand out local ids. Owned by the VlmContext; main thread only.
//
// The registry holds plain pointers: a VlmObject unregisters itself before it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace VlmNET {

class VlmObject;

struct ForwardRecord {
    int32_t oldChannelID = 0;
    uint32_t oldObjectID = 0;
    int32_t newChannelID = 0;
    uint32_t newObjectID = 0;
    int64_t expiryTime = 0;  // server time in ms
};

class ObjectRegistry {
  public:
    // How long calls addressed to an object's old place still reach it after a transfer.
    static constexpr int64_t kForwardRecordLifetimeMs = 2000;

    // Adds the object under its channel and uid. An object already registered under that id
    // loses the id entry to the newcomer but stays listed under the channel.
    void Add(VlmObject& object, int32_t channelID, uint32_t uid);
    // Removes the object; the id entry only while it still names this object.
    void Remove(VlmObject& object, int32_t channelID, uint32_t uid);

    // The object at (channel, id), else the one a live forward record points to; expired
    // records met on the way are dropped.
    VlmObject* Find(int32_t channelID, uint32_t objectID, int64_t serverTime);
    // The channel's objects in registration order (a copy: callers may destroy them).
    std::vector<VlmObject*> ObjectsOf(int32_t channelID) const;
    // Every registered object.
    std::vector<VlmObject*> All() const;
    // Forgets the channel's objects and returns them.
    std::vector<VlmObject*> TakeChannel(int32_t channelID);

    void AddForwardRecord(const ForwardRecord& record) { forwardRecords_.push_back(record); }
    size_t forwardRecordCount() const { return forwardRecords_.size(); }

    // The next free id: temporary ids count down from 16777215 below every dynamic id in use;
    // otherwise static ids count up above every static id in use.
    uint32_t GetUniqueID(bool temporary);

  private:
    std::vector<VlmObject*> TakeList();
    void PoolList(std::vector<VlmObject*>&& list);

    std::unordered_map<int32_t, std::vector<VlmObject*>> byChannel_;
    std::unordered_map<int32_t, std::unordered_map<uint32_t, VlmObject*>> byID_;
    std::vector<std::vector<VlmObject*>> listPool_;
    std::vector<ForwardRecord> forwardRecords_;
    uint32_t lastStaticID_ = 0;
    uint32_t lastTempID_ = 16777216;
};

}  // namespace VlmNET
