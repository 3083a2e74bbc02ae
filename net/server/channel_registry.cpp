/*
 * Keeps channels in two containers that share ownership: a vector for creation order and a hash
 * map for lookup by id. Create adds to both, Forget and Clear take out of both. Join and Leave
 * handle raw pointers, so a membership must end before its channel or player is freed.
 */
#include "net/server/channel_registry.h"

#include <algorithm>

namespace VlmNET {

ChannelRegistry::ChannelRegistry() : random_(std::random_device{}()) {}

std::shared_ptr<Channel> ChannelRegistry::Create(int32_t id, bool& isNew) {
    if (auto existing = Get(id)) {
        isNew = false;
        return existing;
    }
    auto channel = std::make_shared<Channel>(id);
    list_.push_back(channel);
    byID_[id] = channel;
    isNew = true;
    return channel;
}

std::shared_ptr<Channel> ChannelRegistry::Get(int32_t id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : it->second;
}

void ChannelRegistry::Forget(const Channel& channel) {
    std::erase_if(list_, [&](const auto& c) { return c.get() == &channel; });
    auto it = byID_.find(channel.id);
    // Matched by address, so forgetting an old channel leaves a newer one listed under the same
    // id.
    if (it != byID_.end() && it->second.get() == &channel) byID_.erase(it);
}

void ChannelRegistry::Clear() {
    list_.clear();
    byID_.clear();
}

int32_t ChannelRegistry::RandomID() {
    std::uniform_int_distribution<int32_t> draw(0, 99999999);
    // Results run from 10001 to 100010000, so ids up to 10000 are never drawn here.
    int32_t id = draw(random_) + 10001;
    for (int tries = 0; tries < 1000 && Exists(id); ++tries) id = draw(random_) + 10001;
    return id;
}

void ChannelRegistry::Join(TcpPlayer& player, Channel& channel) {
    player.channels_.push_back(&channel);
    channel.players_.push_back(&player);
}

bool ChannelRegistry::Leave(TcpPlayer& player, Channel& channel,
                            std::vector<uint32_t>& destroyedOut) {
    channel.RemovePlayer(&player, destroyedOut);
    auto it = std::find(player.channels_.begin(), player.channels_.end(), &channel);
    if (it == player.channels_.end()) return false;
    player.channels_.erase(it);
    return true;
}

}  // namespace VlmNET
