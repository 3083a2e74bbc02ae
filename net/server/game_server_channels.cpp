// GameServer: channel membership and settings — joining with the burst that rebuilds the room,
// leaving, host changes, the channel list, channel data, limits, locks, levels and deletion.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"

namespace VlmNET {

std::shared_ptr<Channel> GameServer::MemberChannel(const TcpPlayer* player,
                                                   int32_t channelID) const {
    return player->IsInChannel(channelID) ? GetChannel(channelID) : nullptr;
}

int32_t GameServer::RandomChannelID() {
    std::uniform_int_distribution<int32_t> draw(0, 99999999);
    int32_t id = draw(random_) + 10001;
    for (int tries = 0; tries < 1000 && ChannelExists(id); ++tries) id = draw(random_) + 10001;
    return id;
}

void GameServer::ProcessJoinChannel(BinaryReader& reader, TcpPlayer* player) {
    auto request = Read<Msg::RequestJoinChannel>(player, reader);
    if (!request) return;
    int32_t channelID = request->channelID;
    const std::string& password = request->password;
    const std::string& level = request->levelName;

    if (channelID == Msg::kAnyOpenChannel) {
        channelID = -1;
        for (const auto& c : channelList_) {
            if (c->isOpen() && (level.empty() || c->level == level) &&
                (c->password.empty() || c->password == password)) {
                channelID = c->id;
                break;
            }
        }
    }
    if (channelID == Msg::kNewChannel) channelID = RandomChannelID();
    if (player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> channel = CreateChannel(channelID, isNew);
    if (!channel->isOpen()) {
        Send(player, Msg::ResponseJoinChannel{channelID, false, "The requested channel is closed"});
    } else if (isNew) {
        channel->password = password;
        channel->level = level;
        channel->persistent = request->persistent;
        channel->playerLimit = request->playerLimit;
        SendJoinChannel(player, channel, level);
    } else if (channel->password.empty() || channel->password == password) {
        SendJoinChannel(player, channel, channel->level);
    } else {
        Send(player, Msg::ResponseJoinChannel{channelID, false, "Wrong password"});
    }
}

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
    const size_t begin = path.find_first_not_of("/\\");
    if (begin == std::string_view::npos) return false;
    path.remove_prefix(begin);
    const std::string_view key = path.substr(0, path.find_first_of("/\\"));
    for (const std::string& k : keys)
        if (k.ends_with('*') ? key.starts_with(std::string_view(k).substr(0, k.size() - 1)) : key == k) return true;
    return false;
}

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

void GameServer::SendJoinChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel,
                                 const std::string& level) {
    Channel& ch = *channel;
    player->channels.push_back(&ch);

    BufferRef burst = BufferRef::Create();
    FrameBatch batch(*burst);
    Msg::ResponseJoiningChannel joining{ch.id, {}};
    for (const TcpPlayer* other : ch.players)
        joining.players.push_back(DetailsOf(*other, !player->SharesChannelWith(*other, &ch)));
    batch.Add(joining);

    if (!ch.host) ch.host = player;
    batch.Add(Msg::ResponseSetHost{ch.id, ch.host->id});
    if (ch.data) batch.Add(Msg::ResponseSetChannelData{ch.id, "", Value(ch.data)});
    if (!level.empty() && !ch.level.empty()) batch.Add(Msg::ResponseLoadLevel{ch.id, ch.level});
    for (Channel::CreatedObject& obj : ch.created) {
        if (!ch.GetPlayer(obj.playerID)) obj.playerID = ch.host->id;
        batch.Add(Msg::ResponseCreateObject{obj.playerID, ch.id, obj.objectID, RestOf(obj.buffer)});
    }
    if (!ch.destroyed.empty()) {
        batch.Add(Msg::ResponseDestroyObject{0, ch.id, {ch.destroyed.begin(), ch.destroyed.end()}});
    }
    for (const Channel::RFC& rfc : ch.rfcs) {
        rfc.WritePayload(batch.Begin(Packet::ForwardToOthers), ch.id);
        batch.End();
    }
    batch.Add(Msg::ResponseUpdateChannel{Describe(ch)});
    batch.Add(Msg::ResponseJoinChannel{ch.id, true, {}});
    player->SendTcpPacket(burst.get());

    // Players who know the joiner from another channel get his id only.
    BufferRef brief, full;
    for (TcpPlayer* other : ch.players) {
        if (other->stage != TcpProtocol::Stage::Connected) continue;
        const bool details = !other->SharesChannelWith(*player, &ch);
        BufferRef& b = details ? full : brief;
        if (!b) b = Msg::MakePacket(Msg::ResponsePlayerJoined{ch.id, DetailsOf(*player, details)});
        other->SendTcpPacket(b.get());
    }
    ch.players.push_back(player);
}

void GameServer::SendLeaveChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel,
                                  bool notify) {
    Channel& ch = *channel;
    std::vector<uint32_t> destroyedOut;
    ch.RemovePlayer(player, destroyedOut);

    auto it = std::find(player->channels.begin(), player->channels.end(), &ch);
    if (it == player->channels.end()) return;
    player->channels.erase(it);

    if (ch.players.empty()) {
        if (!ch.persistent) ForgetChannel(ch);
    } else {
        if (!destroyedOut.empty()) {
            Send(ch, Msg::ResponseDestroyObject{
                         player->id, ch.id, {destroyedOut.begin(), destroyedOut.end()}});
        }
        if (!ch.host) SendSetHost(ch, ch.players.front());
        Send(ch, Msg::ResponsePlayerLeft{ch.id, player->id});
    }
    if (notify && player->isConnected()) Send(player, Msg::ResponseLeaveChannel{ch.id});
}

void GameServer::SendSetHost(Channel& channel, TcpPlayer* player) {
    if (channel.host && SamePlayer(channel.host, player)) return;
    channel.host = player;
    Send(channel, Msg::ResponseSetHost{channel.id, player ? player->id.load() : 0});
}

void GameServer::SendUpdateChannel(const Channel& channel) {
    Send(channel, Msg::ResponseUpdateChannel{Describe(channel)});
}

void GameServer::SendChannelList(TcpPlayer* player) {
    Msg::ResponseChannelList list;
    for (const auto& c : channelList_) {
        if (c->closed) continue;
        list.channels.push_back({c->id, static_cast<uint16_t>(c->players.size()), c->playerLimit,
                                 !c->password.empty(), c->persistent, c->level, c->data});
    }
    Send(player, list);
}

void GameServer::ProcessSetChannelData(Buffer* buffer, BinaryReader& reader, TcpPlayer* player) {
    auto request = Read<Msg::RequestSetChannelData>(player, reader);
    if (!request) return;
    const int32_t channelID = request->channelID;
    if (!DataNode::FitsDepth(request->path, request->value))
        return DropMalformed(player, Packet::RequestSetChannelData);
    // Only members change a channel's data, so only an administrator creates a channel this way.
    if (!player->isAdmin && !player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> channel = CreateChannel(channelID, isNew);
    if (channel->locked && !player->isAdmin) return;
    if (!player->isAdmin && channel->host != player && IsHostOnlyKey(hostOnlyChannelKeys, request->path)) return;
    if (channel->players.empty()) channel->persistent = true;
    if (!channel->data) channel->data = std::make_shared<DataNode>("Version", kProtocolVersion);
    channel->data->SetHierarchy(request->path, request->value);

    buffer->buffer()[4] = static_cast<uint8_t>(Packet::ResponseSetChannelData);
    for (TcpPlayer* p : channel->players)
        if (p->stage == TcpProtocol::Stage::Connected && p->id != 0) SendFrame(buffer, true, p);
}

void GameServer::DeleteChannel(const std::shared_ptr<Channel>& channel, bool disconnectPlayers) {
    for (size_t i = channel->players.size(); i-- > 0;) {
        if (i >= channel->players.size()) continue;
        TcpPlayer* p = channel->players[i];
        if (disconnectPlayers) {
            RemovePlayer(p);
        } else {
            SendLeaveChannel(p, channel, true);
        }
    }
    channel->persistent = false;
    channel->closed = true;
    channel->Reset();
    ForgetChannel(*channel);
}

void GameServer::ProcessChannelPacket(Packet id, Buffer* buffer, BinaryReader& reader,
                                      TcpPlayer* player, bool /*reliable*/) {
    switch (id) {
        case Packet::RequestLeaveChannel: {
            auto m = Read<Msg::RequestLeaveChannel>(player, reader);
            if (!m) return;
            if (auto ch = MemberChannel(player, m->channelID)) SendLeaveChannel(player, ch, true);
            return;
        }
        case Packet::RequestCloseChannel: {
            auto m = Read<Msg::RequestCloseChannel>(player, reader);
            if (!m) return;
            auto ch = GetChannel(m->channelID);
            if (!ch || ch->closed) return;
            if (ch->persistent || !player->IsInChannel(ch->id)) {
                if (!player->isAdmin) {
                    Refuse(player,
                           fmt::format("Tried to call a close channel {} while not authorized",
                                       ch->id));
                    return;
                }
                Print(*player, fmt::format("Closing channel {}", ch->id));
                ch->persistent = false;
            }
            ch->closed = true;
            SendUpdateChannel(*ch);
            return;
        }
        case Packet::RequestSetPlayerLimit: {
            auto m = Read<Msg::RequestSetPlayerLimit>(player, reader);
            if (!m) return;
            auto ch = MemberChannel(player, m->channelID);
            if (!ch) return;
            if (!player->isAdmin && serverData) {
                if (ch->host != player) return;
                if (ch->persistent && !serverData->GetChild<bool>("hostCanSetPlayerLimit", true))
                    return;
            }
            ch->playerLimit = m->playerLimit;
            SendUpdateChannel(*ch);
            return;
        }
        case Packet::RequestLoadLevel: {
            auto m = Read<Msg::RequestLoadLevel>(player, reader);
            if (!m) return;
            auto ch = MemberChannel(player, m->channelID);
            if (!ch || ch->host != player || (ch->locked && !player->isAdmin)) return;
            ch->Reset();
            ch->level = m->levelName;
            Send(*ch, Msg::ResponseLoadLevel{ch->id, ch->level});
            return;
        }
        case Packet::RequestSetHost: {
            auto m = Read<Msg::RequestSetHost>(player, reader);
            if (!m) return;
            auto ch = MemberChannel(player, m->channelID);
            if (!ch || ch->host != player) return;
            if (TcpPlayer* next = ch->GetPlayer(m->playerID)) SendSetHost(*ch, next);
            return;
        }
        case Packet::RequestSetChannelData:
            ProcessSetChannelData(buffer, reader, player);
            return;
        case Packet::RequestRemoveRFC: {
            auto m = Read<Msg::RequestRemoveRFC>(player, reader);
            if (!m) return;
            auto ch = MemberChannel(player, m->channelID);
            if (ch && (!ch->locked || player->isAdmin))
                ch->DeleteRFC(m->rfc.rfcID, Channel::NameOf(m->rfc), time);
            return;
        }
        case Packet::RequestCreateObject:
            ProcessCreateObject(reader, player);
            return;
        case Packet::RequestDestroyObject:
            ProcessDestroyObject(reader, player);
            return;
        case Packet::RequestTransferObject:
            ProcessTransferObject(reader, player);
            return;
        case Packet::RequestDeleteChannel: {
            auto m = Read<Msg::RequestDeleteChannel>(player, reader);
            if (!m) return;
            if (!player->isAdmin) {
                Refuse(player,
                       fmt::format("Tried to call a delete a channel #{} while not authorized",
                                   m->channelID));
                return;
            }
            if (auto ch = GetChannel(m->channelID)) DeleteChannel(ch, m->disconnectPlayers);
            return;
        }
        case Packet::RequestLockChannel: {
            auto m = Read<Msg::RequestLockChannel>(player, reader);
            if (!m) return;
            auto ch = GetChannel(m->channelID);
            if (!ch || (!player->isAdmin && !player->IsInChannel(ch->id))) return;
            if (ch->persistent && !player->isAdmin) {
                Refuse(player, fmt::format("RequestLockChannel({}, {}) without authorization",
                                           ch->id, m->locked ? "True" : "False"));
                return;
            }
            ch->locked = m->locked;
            SendUpdateChannel(*ch);
            return;
        }
        default:
            return;
    }
}

}  // namespace VlmNET
