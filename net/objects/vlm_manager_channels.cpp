// VlmManager: channels and levels, online through the client and offline as local records.
#include <algorithm>
#include <random>

#include "engine/world.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"

namespace VlmNET {

namespace {

// Opens, leaves and queries channels, and loads levels, through the client while it is connected
// and on records kept in the current VlmContext otherwise. The overloads without a channel id fill
// it in from channelID() and call the full form. Offline, JoinChannel adds a ClientChannel to
// offlineChannels and sets the context's channelID, which later calls read as their default.
// Leaving takes those records out again, and IsInChannel and channels() search whichever side is
// active.
bool Connected(GameClient*& client) {
    // The out-parameter is written before the test, so after a false result it may be null or
    // point to an unconnected client. Use it only when the result is true.
    client = VlmManager::client();
    return client && client->isConnected();
}

int32_t RandomOfflineChannel(VlmContext& ctx) {
    // Both bounds are included, so 1000 and 99999 can each be drawn.
    return std::uniform_int_distribution<int32_t>(1000, 99999)(ctx.random());
}

}  // namespace

void VlmManager::JoinChannel(int32_t channelID, const std::string& levelName, bool persistent,
                             int32_t playerLimit, const std::string& password,
                             bool leaveCurrentChannel) {
    VlmContext* ctx = VlmContext::Current();
    // This test comes before leaving, so joining a channel one is already in changes nothing, even
    // when leaveCurrentChannel is true: the other channels are kept as well.
    if (!ctx || IsInChannel(channelID)) return;
    if (leaveCurrentChannel) LeaveAllChannels();
    GameClient* c = nullptr;
    if (Connected(c)) {
        c->JoinChannel(channelID, levelName, persistent, playerLimit, password);
        return;
    }
    auto channel = std::make_shared<ClientChannel>(channelID);
    // The host is a separate Player built from localPlayer, so a later change to localPlayer does
    // not show in this record. The player list shares the same pointer as host.
    channel->host = std::make_shared<Player>(ctx->localPlayer);
    channel->players.push_back(channel->host);
    // The move leaves the local pointer null, so the record must be complete before this line.
    // Persistence, player limit and password are not stored offline.
    ctx->offlineChannels.push_back(std::move(channel));
    ctx->channelID = channelID;
    if (ctx->loadSceneFunc) ctx->loadSceneFunc(levelName);
}

void VlmManager::JoinChannel(int32_t channelID, bool persistent, bool leaveCurrentChannel) {
    JoinChannel(channelID, {}, persistent, 65535, {}, leaveCurrentChannel);
}

void VlmManager::JoinChannel(int32_t channelID, const std::string& levelName,
                             bool leaveCurrentChannel) {
    JoinChannel(channelID, levelName, false, 65535, {}, leaveCurrentChannel);
}

void VlmManager::JoinRandomChannel(const std::string& levelName, bool persistent,
                                   int32_t playerLimit, const std::string& password,
                                   bool leaveCurrentChannel) {
    // Leaving happens here for both branches, which is why the offline call below passes false.
    // Doing it first also means the offline record is added to an already emptied list.
    if (leaveCurrentChannel) LeaveAllChannels();
    GameClient* c = nullptr;
    if (Connected(c)) {
        c->JoinChannel(-2, levelName, persistent, playerLimit, password);
    } else if (VlmContext* ctx = VlmContext::Current()) {
        JoinChannel(RandomOfflineChannel(*ctx), levelName, persistent, playerLimit, password,
                    false);
    }
}

void VlmManager::CreateChannel(const std::string& levelName, bool persistent, int32_t playerLimit,
                               const std::string& password, bool leaveCurrentChannel) {
    if (leaveCurrentChannel) LeaveAllChannels();
    GameClient* c = nullptr;
    if (Connected(c)) {
        // This differs from the request in JoinRandomChannel only in the id, -1 instead of -2.
        // Offline the two methods do the same: they draw an id and join it.
        c->JoinChannel(-1, levelName, persistent, playerLimit, password);
    } else if (VlmContext* ctx = VlmContext::Current()) {
        JoinChannel(RandomOfflineChannel(*ctx), levelName, persistent, playerLimit, password,
                    false);
    }
}

void VlmManager::LeaveAllChannels() {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return;
    // The client is told whether or not it is connected, and the offline records are dropped in
    // either case, so none outlive a switch between the two modes.
    if (GameClient* c = ctx->client()) c->LeaveAllChannels();
    ctx->offlineChannels.clear();
}

void VlmManager::LeaveChannel() {
    LeaveChannel(channelID());
}

void VlmManager::LeaveChannel(int32_t channelID) {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return;
    GameClient* c = nullptr;
    if (Connected(c)) {
        c->LeaveChannel(channelID);
        return;
    }
    auto& list = ctx->offlineChannels;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& ch) { return ch->id == channelID; });
    // An unknown id leaves the list as it is. The test is required because erasing end() is
    // undefined.
    if (it != list.end()) list.erase(it);
}

void VlmManager::CloseChannel() {
    CloseChannel(channelID());
}

void VlmManager::CloseChannel(int32_t channelID) {
    if (GameClient* c = client()) c->CloseChannel(channelID);
}

void VlmManager::DeleteChannel(int32_t channelID, bool disconnectPlayers) {
    if (GameClient* c = client()) c->DeleteChannel(channelID, disconnectPlayers);
}

void VlmManager::SetPlayerLimit(int32_t limit) {
    SetPlayerLimit(channelID(), limit);
}

void VlmManager::SetPlayerLimit(int32_t channelID, int32_t limit) {
    if (GameClient* c = client()) c->SetPlayerLimit(channelID, limit);
}

void VlmManager::SetHost(const Player* player) {
    SetHost(channelID(), player);
}

void VlmManager::SetHost(int32_t channelID, const Player* player) {
    // The player pointer is handed on as it is, null included.
    if (GameClient* c = client()) c->SetHost(channelID, player);
}

void VlmManager::LockChannel(bool locked) {
    LockChannel(channelID(), locked);
}

void VlmManager::LockChannel(int32_t channelID, bool locked) {
    // isAdmin() also answers true without a connection, so passing this line does not prove that a
    // packet can be sent. The null test on the writer covers that.
    if (!isAdmin()) return;
    BinaryWriter* w = BeginSend(Packet::RequestLockChannel);
    if (!w) return;
    Msg::WriteMessage(*w, Msg::RequestLockChannel{channelID, locked});
    EndSend(channelID, true);
}

bool VlmManager::IsInChannel(int32_t channelID, bool excludeLeaving) {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return false;
    GameClient* c = nullptr;
    if (Connected(c)) {
        if (!c->IsInChannel(channelID)) return false;
        const ClientChannel* channel = c->GetChannel(channelID);
        // A leaving channel still counts as joined unless the caller excludes it: with isLeaving
        // set on channel 5, IsInChannel(5, false) is true and IsInChannel(5, true) is false.
        return !(excludeLeaving && channel && channel->isLeaving);
    }
    for (const auto& ch : ctx->offlineChannels) {
        if (ch->id == channelID && !(excludeLeaving && ch->isLeaving)) return true;
    }
    return false;
}

bool VlmManager::isInChannel() {
    // A join in progress outranks everything below, so this is false while joining even if another
    // channel is already open.
    if (isJoiningChannel()) return false;
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    if (!c) return true;
    if (!c->isConnected()) return !ctx->offlineChannels.empty();
    return c->isInChannel();
}

bool VlmManager::isJoiningChannel() {
    VlmContext* ctx = VlmContext::Current();
    return ctx && ctx->isJoiningChannelFunc && ctx->isJoiningChannelFunc(-1);
}

bool VlmManager::IsChannelLocked(int32_t channelID) {
    const ClientChannel* channel = GetChannel(channelID);
    return channel && channel->locked;
}

bool VlmManager::IsChannelClosed(int32_t channelID) {
    const ClientChannel* channel = GetChannel(channelID);
    return channel && channel->closed;
}

bool VlmManager::isChannelLocked() {
    return IsChannelLocked(channelID());
}

ClientChannel* VlmManager::GetChannel(int32_t channelID) {
    GameClient* c = nullptr;
    // Offline records are not searched, so the result is null without a connection, and the locked
    // and closed queries then answer false.
    return Connected(c) ? c->GetChannel(channelID) : nullptr;
}

const std::vector<std::shared_ptr<ClientChannel>>& VlmManager::channels() {
    // The method returns a reference, so the empty result needs a vector that outlives the call.
    static const std::vector<std::shared_ptr<ClientChannel>> none;
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return none;
    GameClient* c = nullptr;
    // The offline branch refers to the context's own vector, so joining or leaving while iterating
    // over it can invalidate the loop.
    return Connected(c) ? c->channels() : ctx->offlineChannels;
}

void VlmManager::ChannelCheck() {
    if (channels().size() > 1) {
        Log::Warning(
            "Currently in more than one channel! Specify which channel you want to work with.");
    }
}

int32_t VlmManager::channelID() {
    VlmContext* ctx = VlmContext::Current();
    return ctx ? ctx->channelID : 0;
}

int32_t VlmManager::hostID() {
    const Player* host = GetHost(channelID());
    return host ? host->id.load() : 0;
}

void VlmManager::GetChannelList(GameClient::OnGetChannels callback) {
    // Without a client the callback is dropped and never runs.
    if (GameClient* c = client()) c->GetChannelList(std::move(callback));
}

// ---- Levels ----

void VlmManager::LoadLevel(const std::string& level) {
    LoadLevel(channelID(), level);
}

void VlmManager::LoadLevel(int32_t channelID, const std::string& level) {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return;
    GameClient* c = ctx->client();
    // A false result from the client, as well as a missing client, falls through to loading the
    // scene locally.
    if (c && c->LoadLevel(channelID, level)) return;
    if (ctx->loadSceneFunc) ctx->loadSceneFunc(level);
}

}  // namespace VlmNET
