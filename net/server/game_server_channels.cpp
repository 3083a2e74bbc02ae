// GameServer: channel membership and settings — joining with the burst that rebuilds the room,
// leaving, host changes, the channel list, channel data, limits, locks, levels and deletion.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"

namespace VlmNET {

// Carries out players' requests about channels: a handler finds the channel, checks membership,
// host, lock or administrator rights, changes the Channel and tells its members. Joining goes from
// OnJoinChannel, which picks or creates the channel, to SendJoinChannel, which sends the room's
// state and then records the membership. Leaving and deletion meet in SendLeaveChannel, which also
// replaces a missing host. MemberChannel gives null both for an unknown channel and for a player
// outside it, so its callers need a single check.
std::shared_ptr<Channel> GameServer::MemberChannel(const TcpPlayer* player,
                                                   int32_t channelID) const {
    return player->IsInChannel(channelID) ? GetChannel(channelID) : nullptr;
}

void GameServer::OnJoinChannel(const Inbound& in, Msg::RequestJoinChannel& request) {
    TcpPlayer* player = in.player;
    // Without server data or without the key the minimum is 0 and nobody is turned away. With
    // minAlias at 2, a player with one alias is removed before any channel is looked at.
    const int32_t minAlias = serverData ? serverData->GetChild<int32_t>("minAlias", 0) : 0;
    const int32_t aliases = player->aliases ? static_cast<int32_t>(player->aliases->size()) : 0;
    if (aliases < minAlias) {
        Print(*player,
              fmt::format("Player has {} aliases, expected at least {}", aliases, minAlias));
        RemovePlayer(player);
        return;
    }
    int32_t channelID = request.channelID;
    const std::string& password = request.password;
    const std::string& level = request.levelName;

    // The first fitting channel in list order wins. An empty level name accepts any level, and a
    // channel without a password fits whatever password was sent. The id stays -1 if nothing fits.
    if (channelID == Msg::kAnyOpenChannel) {
        channelID = -1;
        for (const auto& c : channels_.list()) {
            if (c->isOpen() && (level.empty() || c->level == level) &&
                (c->password.empty() || c->password == password)) {
                channelID = c->id;
                break;
            }
        }
    }
    if (channelID == Msg::kNewChannel) channelID = channels_.RandomID();
    // A repeated join gets no answer; going on would announce the player again to a room he is
    // already in.
    if (player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> channel = CreateChannel(channelID, isNew);
    if (!channel->isOpen()) {
        Send(player, Msg::ResponseJoinChannel{channelID, false, "The requested channel is closed"});
    } else if (isNew) {
        // Only the player whose request created the channel sets its password, level, persistence
        // and limit; for later joiners the password is just compared and the other settings are
        // ignored.
        channel->password = password;
        channel->level = level;
        channel->persistent = request.persistent;
        channel->playerLimit = request.playerLimit;
        SendJoinChannel(player, channel, level);
    } else if (channel->password.empty() || channel->password == password) {
        SendJoinChannel(player, channel, channel->level);
    } else {
        Send(player, Msg::ResponseJoinChannel{channelID, false, "Wrong password"});
    }
}

// Reduces the password to a flag, so members learn that there is one but not what it is.
Msg::ChannelDescriptor GameServer::Describe(const Channel& c) const {
    return {
        c.id, c.playerLimit,
        Msg::ChannelDescriptor::MakeFlags(c.persistent, c.closed, c.locked, !c.password.empty())};
}

namespace {

// The path's first part names the key (parts as data trees split them: a backslash is '/', empty
// parts are skipped).
bool IsHostOnlyKey(const std::vector<std::string>& keys, std::string_view path) {
    if (keys.empty()) return false;
    // "/map/size" and "map\size" both yield the key "map". A path that is empty or made of
    // separators names no key and is not host-only.
    const size_t begin = path.find_first_not_of("/\\");
    if (begin == std::string_view::npos) return false;
    path.remove_prefix(begin);
    // Without a second separator find_first_of gives npos, and substr then takes the whole rest as
    // the key.
    const std::string_view key = path.substr(0, path.find_first_of("/\\"));
    // A trailing '*' makes the entry a prefix: "map*" covers "map" and "mapSize", while plain
    // "map" covers "map" alone. A lone "*" covers every key.
    for (const std::string& k : keys)
        if (k.ends_with('*') ? key.starts_with(std::string_view(k).substr(0, k.size() - 1)) : key == k) return true;
    return false;
}

// With details false only the id is filled in; the name and data stay empty because the receiver
// already knows the player from another channel.
Msg::PlayerDetails DetailsOf(const TcpPlayer& player, bool details) {
    Msg::PlayerDetails d{player.id, details, {}, {}};
    if (details) {
        d.name = player.name.empty() ? "Guest" : player.name;
        d.data = player.data;
    }
    return d;
}

Msg::Rest RestOf(const BufferRef& b) {
    Msg::Rest rest;
    if (b) rest.bytes.assign(b->data().begin(), b->data().end());
    return rest;
}

}  // namespace

// Packs the room into one buffer in the order a client can rebuild it: members, host, data, level,
// objects, calls, settings, and the successful join answer last. The joiner is not yet in
// ch.players, so he is missing from his own member list and gets no notice of his own arrival.
void GameServer::SendJoinChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel,
                                 const std::string& level) {
    Channel& ch = *channel;
    BufferRef burst = BufferRef::Create();
    FrameBatch batch(*burst);
    Msg::ResponseJoiningChannel joining{ch.id, {}};
    for (const TcpPlayer* other : ch.players)
        joining.players.push_back(DetailsOf(*other, !player->SharesChannelWith(*other, &ch)));
    batch.Add(joining);

    // The first player into a channel without a host becomes its host. The lines below read
    // ch.host->id, so this must stay ahead of them.
    if (!ch.host) ch.host = player;
    batch.Add(Msg::ResponseSetHost{ch.id, ch.host->id});
    if (ch.data) batch.Add(Msg::ResponseSetChannelData{ch.id, "", Value(ch.data)});
    if (!level.empty() && !ch.level.empty()) batch.Add(Msg::ResponseLoadLevel{ch.id, ch.level});
    // Has to run before the loop below, which sends the owner stored with each object.
    ch.GiveOrphansTo(ch.host->id);
    for (const Channel::CreatedObject& obj : ch.created) {
        batch.Add(Msg::ResponseCreateObject{obj.playerID, ch.id, obj.objectID, RestOf(obj.buffer)});
    }
    if (!ch.destroyed.empty()) {
        batch.Add(Msg::ResponseDestroyObject{0, ch.id, {ch.destroyed.begin(), ch.destroyed.end()}});
    }
    // Remembered calls follow the objects because a call can be addressed to one of them. They go
    // out as ForwardToOthers, the form in which live calls reach a client.
    for (const Channel::RFC& rfc : ch.rfcs) {
        rfc.WritePayload(batch.Begin(Packet::ForwardToOthers), ch.id);
        batch.End();
    }
    batch.Add(Msg::ResponseUpdateChannel{Describe(ch)});
    batch.Add(Msg::ResponseJoinChannel{ch.id, true, {}});
    player->link.SendTcpPacket(burst);

    // Players who know the joiner from another channel get his id only.
    BufferRef brief, full;
    // Each variant is built on first use and then shared: with ten connected members, four of whom
    // know the joiner from elsewhere, two packets are made and ten sends done.
    for (TcpPlayer* other : ch.players) {
        if (other->link.stage != TcpProtocol::Stage::Connected) continue;
        const bool details = !other->SharesChannelWith(*player, &ch);
        BufferRef& b = details ? full : brief;
        if (!b) b = Msg::MakePacket(Msg::ResponsePlayerJoined{ch.id, DetailsOf(*player, details)});
        other->link.SendTcpPacket(b);
    }
    // Membership is recorded last; moved up, the loops above would treat the joiner as one of the
    // others.
    channels_.Join(*player, ch);
}

// Does nothing if Leave reports false. Otherwise the remaining members hear first which objects
// went with the player, then the new host if one is needed, then the departure itself.
void GameServer::SendLeaveChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel,
                                  bool notify) {
    Channel& ch = *channel;
    std::vector<uint32_t> destroyedOut;
    if (!channels_.Leave(*player, ch, destroyedOut)) return;

    if (ch.players.empty()) {
        // A persistent channel stays registered with nobody in it.
        if (!ch.persistent) ForgetChannel(ch);
    } else {
        if (!destroyedOut.empty()) {
            Send(ch, Msg::ResponseDestroyObject{
                         player->id, ch.id, {destroyedOut.begin(), destroyedOut.end()}});
        }
        // The first in the member list takes over, and only if the channel is left without a host.
        if (!ch.host) SendSetHost(ch, ch.players.front());
        Send(ch, Msg::ResponsePlayerLeft{ch.id, player->id});
    }
    if (notify && player->link.isConnected()) Send(player, Msg::ResponseLeaveChannel{ch.id});
}

// Stays silent if the host would not change. A null player leaves the channel without a host,
// which members see as id 0.
void GameServer::SendSetHost(Channel& channel, TcpPlayer* player) {
    if (channel.host && SamePlayer(channel.host, player)) return;
    channel.host = player;
    Send(channel, Msg::ResponseSetHost{channel.id, player ? player->id.load() : 0});
}

void GameServer::SendUpdateChannel(const Channel& channel) {
    Send(channel, Msg::ResponseUpdateChannel{Describe(channel)});
}

void GameServer::OnChannelList(const Inbound& in, Msg::RequestChannelList&) {
    Msg::ResponseChannelList list;
    for (const auto& c : channels_.list()) {
        if (c->closed) continue;
        list.channels.push_back({c->id, static_cast<uint16_t>(c->players.size()), c->playerLimit,
                                 !c->password.empty(), c->persistent, c->level, c->data});
    }
    Send(in.player, list);
}

// Checks depth, membership, lock and host-only keys before touching the tree, then relays the
// request's own frame as the answer, the sender included.
void GameServer::OnSetChannelData(const Inbound& in, Msg::RequestSetChannelData& request) {
    TcpPlayer* player = in.player;
    const int32_t channelID = request.channelID;
    if (!DataNode::FitsDepth(request.path, request.value))
        return DropMalformed(player, Packet::RequestSetChannelData);
    // Only members change a channel's data, so only an administrator creates a channel this way.
    if (!player->isAdmin && !player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> channel = CreateChannel(channelID, isNew);
    // The lock binds the host too; only administrators write to a locked channel.
    if (channel->locked && !player->isAdmin) return;
    if (!player->isAdmin && channel->host != player && IsHostOnlyKey(hostOnlyChannelKeys, request.path)) return;
    // Ordinary players are members here, so an empty channel means an administrator is writing
    // from outside. The flag keeps the channel when later visitors have all left.
    if (channel->players.empty()) channel->persistent = true;
    if (!channel->data) channel->data = std::make_shared<DataNode>("Version", kProtocolVersion);
    channel->data->SetHierarchy(request.path, request.value);

    // Bytes 0 to 3 hold the frame's length and byte 4 the packet id. Changing that byte turns the
    // request into the response without encoding the value again.
    in.frame->buffer()[4] = static_cast<uint8_t>(Packet::ResponseSetChannelData);
    for (TcpPlayer* p : channel->players)
        if (p->link.stage == TcpProtocol::Stage::Connected && p->id != 0)
            relay_.SendFrame(in.frame, true, p);
}

void GameServer::DeleteChannel(const std::shared_ptr<Channel>& channel, bool disconnectPlayers) {
    // Both branches shrink the list, so it is walked from the end. The check inside covers a
    // removal that takes several entries: if five members become two at index 4, indexes 3 and 2
    // are skipped and 1 is next.
    for (size_t i = channel->players.size(); i-- > 0;) {
        if (i >= channel->players.size()) continue;
        TcpPlayer* p = channel->players[i];
        if (disconnectPlayers) {
            RemovePlayer(p);
        } else {
            SendLeaveChannel(p, channel, true);
        }
    }
    // The last departure may already have forgotten a channel that is not persistent; the caller's
    // shared_ptr keeps the object alive for these steps.
    channel->persistent = false;
    channel->closed = true;
    channel->Reset();
    ForgetChannel(*channel);
}

void GameServer::OnLeaveChannel(const Inbound& in, Msg::RequestLeaveChannel& m) {
    if (auto ch = MemberChannel(in.player, m.channelID)) SendLeaveChannel(in.player, ch, true);
}

// Any member may close a channel that is not persistent. Closing a persistent one, or one from
// outside, takes an administrator and also ends its persistence, so it goes when the last member
// leaves. Present members stay in.
void GameServer::OnCloseChannel(const Inbound& in, Msg::RequestCloseChannel& m) {
    TcpPlayer* player = in.player;
    auto ch = GetChannel(m.channelID);
    if (!ch || ch->closed) return;
    if (ch->persistent || !player->IsInChannel(ch->id)) {
        if (!player->isAdmin) {
            Refuse(player,
                   fmt::format("Tried to call a close channel {} while not authorized", ch->id));
            return;
        }
        Print(*player, fmt::format("Closing channel {}", ch->id));
        ch->persistent = false;
    }
    ch->closed = true;
    SendUpdateChannel(*ch);
}

void GameServer::OnSetPlayerLimit(const Inbound& in, Msg::RequestSetPlayerLimit& m) {
    TcpPlayer* player = in.player;
    auto ch = MemberChannel(player, m.channelID);
    if (!ch) return;
    if (!player->isAdmin && serverData) {
        if (ch->host != player) return;
        // The setting limits hosts of persistent channels only, and counts as true if absent.
        if (ch->persistent && !serverData->GetChild<bool>("hostCanSetPlayerLimit", true)) return;
    }
    ch->playerLimit = m.playerLimit;
    SendUpdateChannel(*ch);
}

void GameServer::OnLoadLevel(const Inbound& in, Msg::RequestLoadLevel& m) {
    TcpPlayer* player = in.player;
    auto ch = MemberChannel(player, m.channelID);
    if (!ch || ch->host != player || (ch->locked && !player->isAdmin)) return;
    // The new name is stored after Reset, so it stands whatever Reset clears.
    ch->Reset();
    ch->level = m.levelName;
    Send(*ch, Msg::ResponseLoadLevel{ch->id, ch->level});
}

// Only the present host hands the role on, and only to a member; an unknown id is ignored.
void GameServer::OnSetHost(const Inbound& in, Msg::RequestSetHost& m) {
    auto ch = MemberChannel(in.player, m.channelID);
    if (!ch || ch->host != in.player) return;
    if (TcpPlayer* next = ch->GetPlayer(m.playerID)) SendSetHost(*ch, next);
}

void GameServer::OnRemoveRFC(const Inbound& in, Msg::RequestRemoveRFC& m) {
    auto ch = MemberChannel(in.player, m.channelID);
    if (ch && (!ch->locked || in.player->isAdmin))
        ch->DeleteRFC(m.rfc.rfcID, Channel::NameOf(m.rfc), time);
}

void GameServer::OnDeleteChannel(const Inbound&, Msg::RequestDeleteChannel& m) {
    if (auto ch = GetChannel(m.channelID)) DeleteChannel(ch, m.disconnectPlayers);
}

void GameServer::OnLockChannel(const Inbound& in, Msg::RequestLockChannel& m) {
    TcpPlayer* player = in.player;
    auto ch = GetChannel(m.channelID);
    if (!ch || (!player->isAdmin && !player->IsInChannel(ch->id))) return;
    // Members lock and unlock ordinary channels themselves, but a persistent one needs an
    // administrator. Outsiders were dropped silently above, while a member's attempt is refused.
    if (ch->persistent && !player->isAdmin) {
        Refuse(player, fmt::format("RequestLockChannel({}, {}) without authorization", ch->id,
                                   m.locked ? "True" : "False"));
        return;
    }
    ch->locked = m.locked;
    SendUpdateChannel(*ch);
}

}  // namespace VlmNET
