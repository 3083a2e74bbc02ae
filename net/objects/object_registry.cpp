/*
 * Keeps two indexes in step: byID_ for lookups and byChannel_ for ordered listing; Add, Remove and
 * TakeChannel each update both. Find turns to the forward records only when the id lookup misses.
 * Emptied channel lists go to listPool_, from which Add takes one when a channel gets its first
 * object. GetUniqueID compares its counters with the registered objects, so ids seen there push
 * the counters on.
 */
#include "net/objects/object_registry.h"

#include <algorithm>

#include "net/objects/target.h"
#include "net/objects/vlm_object.h"

namespace VlmNET {

void ObjectRegistry::Add(VlmObject& object, int32_t channelID, uint32_t uid) {
    byID_[channelID][uid] = &object;
    auto it = byChannel_.find(channelID);
    if (it == byChannel_.end()) it = byChannel_.emplace(channelID, TakeList()).first;
    it->second.push_back(&object);
}

void ObjectRegistry::Remove(VlmObject& object, int32_t channelID, uint32_t uid) {
    if (auto ids = byID_.find(channelID); ids != byID_.end()) {
        auto entry = ids->second.find(uid);
        // If B took over A's id, removing A must leave the entry alone, or B could no longer be
        // found.
        if (entry != ids->second.end() && entry->second == &object) ids->second.erase(entry);
        if (ids->second.empty()) byID_.erase(ids);
    }
    if (auto list = byChannel_.find(channelID); list != byChannel_.end()) {
        std::erase(list->second, &object);
        if (list->second.empty()) {
            // The list is moved to the pool before the map entry holding it is erased.
            PoolList(std::move(list->second));
            byChannel_.erase(list);
        }
    }
}

VlmObject* ObjectRegistry::Find(int32_t channelID, uint32_t objectID, int64_t serverTime) {
    if (auto ids = byID_.find(channelID); ids != byID_.end()) {
        if (auto entry = ids->second.find(objectID); entry != ids->second.end())
            return entry->second;
    }
    for (auto it = forwardRecords_.begin(); it != forwardRecords_.end();) {
        // The bound is inclusive: a record expiring at 5000 still forwards at 5000 and is dropped
        // at 5001.
        if (it->expiryTime < serverTime) {
            it = forwardRecords_.erase(it);
            continue;
        }
        if (it->oldChannelID == channelID && it->oldObjectID == objectID) {
            // Copied because the nested Find may erase records, which would invalidate the
            // iterator and references into the vector.
            const ForwardRecord record = *it;
            // A chain of transfers ends where the newest record points; ids only move forward.
            if (record.newChannelID == channelID && record.newObjectID == objectID) return nullptr;
            return Find(record.newChannelID, record.newObjectID, serverTime);
        }
        ++it;
    }
    return nullptr;
}

std::vector<VlmObject*> ObjectRegistry::ObjectsOf(int32_t channelID) const {
    const auto it = byChannel_.find(channelID);
    return it == byChannel_.end() ? std::vector<VlmObject*>{} : it->second;
}

std::vector<VlmObject*> ObjectRegistry::All() const {
    std::vector<VlmObject*> all;
    for (const auto& [channel, list] : byChannel_) all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::vector<VlmObject*> ObjectRegistry::TakeChannel(int32_t channelID) {
    std::vector<VlmObject*> objects;
    if (auto it = byChannel_.find(channelID); it != byChannel_.end()) {
        // Copied rather than moved, so the channel's list keeps its storage for the pool.
        objects = it->second;
        it->second.clear();
        PoolList(std::move(it->second));
        byChannel_.erase(it);
    }
    byID_.erase(channelID);
    return objects;
}

uint32_t ObjectRegistry::GetUniqueID(bool temporary) {
    const std::vector<VlmObject*> all = All();
    if (temporary) {
        for (const VlmObject* o : all) {
            // Moves the counter down to the lowest dynamic id in use: with 16777210 registered,
            // the next one handed out is 16777209.
            if (o->uid() > kLastStaticID && o->uid() < lastTempID_) lastTempID_ = o->uid();
        }
        // Below every dynamic id: wrap to the top when the range is used up.
        if (lastTempID_ <= kLastStaticID + 1) lastTempID_ = kMaxObjectID + 1;
        // The counter holds the last id given out, hence the decrement first; the wrap above comes
        // early enough that this cannot step into the static range.
        return --lastTempID_;
    }
    for (const VlmObject* o : all) {
        if (o->uid() <= kLastStaticID && o->uid() > lastStaticID_) lastStaticID_ = o->uid();
    }
    // Restarting from 0 makes the next static id 1, so 0 is not handed out.
    if (lastStaticID_ >= kLastStaticID) lastStaticID_ = 0;
    return ++lastStaticID_;
}

std::vector<VlmObject*> ObjectRegistry::TakeList() {
    if (listPool_.empty()) return {};
    std::vector<VlmObject*> list = std::move(listPool_.back());
    listPool_.pop_back();
    return list;
}

void ObjectRegistry::PoolList(std::vector<VlmObject*>&& list) {
    // Clearing drops the object pointers but keeps the capacity, which is what makes pooling
    // worthwhile.
    list.clear();
    listPool_.push_back(std::move(list));
}

}  // namespace VlmNET
