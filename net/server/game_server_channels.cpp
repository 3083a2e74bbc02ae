// GameServer: channel membership and settings — joining with the burst that rebuilds the room,
// leaving, host changes, the channel list, channel data, limits, locks, levels and deletion.
#include <fmt/format.h>

#include "net/server/frame_batch.h"
#include "net/server/game_server.h"
#include "net/server/server_messages.h"
#include "net/wire/serialization.h"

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
    int32_t channelID = reader.ReadInt32();
    const std::string password = reader.ReadString();
    const std::string level = reader.ReadString();
    const bool persistent = reader.ReadBool();
    const uint16_t playerLimit = reader.ReadUInt16();
    if (Malformed(player, reader, Packet::RequestJoinChannel)) return;

    if (channelID == -2) {
        channelID = -1;
        for (const auto& c : channelList_) {
            if (c->isOpen() && (level.empty() || c->level == level) &&
                (c->password.empty() || c->password == password)) {
                channelID = c->id;
                break;
            }
        }
    }
    if (channelID == -1) channelID = RandomChannelID();
    if (player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> channel = CreateChannel(channelID, isNew);
    if (!channel->isOpen()) {
        ServerMessages::ResponseJoinChannel(BeginSend(Packet::ResponseJoinChannel), channelID,
                                            false, "The requested channel is closed");
        EndSend(true, player);
    } else if (isNew) {
        channel->password = password;
        channel->level = level;
        channel->persistent = persistent;
        channel->playerLimit = playerLimit;
        SendJoinChannel(player, channel, level);
    } else if (channel->password.empty() || channel->password == password) {
        SendJoinChannel(player, channel, channel->level);
    } else {
        ServerMessages::ResponseJoinChannel(BeginSend(Packet::ResponseJoinChannel), channelID,
                                            false, "Wrong password");
        EndSend(true, player);
    }
}

void GameServer::SendJoinChannel(TcpPlayer* player, const std::shared_ptr<Channel>& channel,
                                 const std::string& level) {
    Channel& ch = *channel;
    player->channels.push_back(&ch);

    BufferRef burst = BufferRef::Create();
    FrameBatch batch(*burst);
    BinaryWriter& joining = batch.Begin(Packet::ResponseJoiningChannel);
    joining.WriteInt32(ch.id);
    joining.WriteInt16(static_cast<int16_t>(ch.players.size()));
    for (const TcpPlayer* other : ch.players)
        ServerMessages::PlayerDetails(joining, *other, !player->SharesChannelWith(*other, &ch));
    batch.End();

    if (!ch.host) ch.host = player;
    ServerMessages::ResponseSetHost(batch.Begin(Packet::ResponseSetHost), ch.id, ch.host->id);
    batch.End();

    if (ch.data) {
        ServerMessages::ResponseSetChannelData(batch.Begin(Packet::ResponseSetChannelData), ch.id,
                                               "", ch.data);
        batch.End();
    }
    if (!level.empty() && !ch.level.empty()) {
        ServerMessages::ResponseLoadLevel(batch.Begin(Packet::ResponseLoadLevel), ch.id, ch.level);
        batch.End();
    }
    for (Channel::CreatedObject& obj : ch.created) {
        if (!ch.GetPlayer(obj.playerID)) obj.playerID = ch.host->id;
        ServerMessages::ResponseCreateObject(batch.Begin(Packet::ResponseCreateObject),
                                             obj.playerID, ch.id, obj.objectID,
                                             obj.buffer ? obj.buffer->data()
                                                        : std::span<const uint8_t>{});
        batch.End();
    }
    if (!ch.destroyed.empty()) {
        ServerMessages::ResponseDestroyObject(batch.Begin(Packet::ResponseDestroyObject), 0, ch.id,
                                              ch.destroyed);
        batch.End();
    }
    for (const Channel::RFC& rfc : ch.rfcs) {
        const std::string* fname = rfc.functionName ? &*rfc.functionName : nullptr;
        ServerMessages::ForwardedCall(batch.Begin(Packet::ForwardToOthers), ch.id, rfc.uid, fname,
                                      rfc.data ? rfc.data->data() : std::span<const uint8_t>{});
        batch.End();
    }
    ServerMessages::ChannelDescriptor(batch.Begin(Packet::ResponseUpdateChannel), ch);
    batch.End();
    ServerMessages::ResponseJoinChannel(batch.Begin(Packet::ResponseJoinChannel), ch.id, true);
    batch.End();
    player->SendTcpPacket(burst.get());

    // Players who know the joiner from another channel get his id only.
    BufferRef brief, full;
    for (TcpPlayer* other : ch.players) {
        if (other->stage != TcpProtocol::Stage::Connected) continue;
        const bool details = !other->SharesChannelWith(*player, &ch);
        BufferRef& b = details ? full : brief;
        if (!b) {
            b = BufferRef::Create();
            BinaryWriter& w = b->BeginPacket(Packet::ResponsePlayerJoined);
            w.WriteInt32(ch.id);
            ServerMessages::PlayerDetails(w, *player, details);
            b->EndPacket();
        }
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
            ServerMessages::ResponseDestroyObject(BeginSend(Packet::ResponseDestroyObject),
                                                  player->id, ch.id, destroyedOut);
            EndSend(ch, nullptr, true);
        }
        if (!ch.host) SendSetHost(ch, ch.players.front());
        ServerMessages::ResponsePlayerLeft(BeginSend(Packet::ResponsePlayerLeft), ch.id,
                                           player->id);
        EndSend(ch, nullptr, true);
    }
    if (notify && player->isConnected()) {
        ServerMessages::ChannelOnly(BeginSend(Packet::ResponseLeaveChannel), ch.id);
        EndSend(true, player);
    }
}

void GameServer::SendSetHost(Channel& channel, TcpPlayer* player) {
    if (channel.host && SamePlayer(channel.host, player)) return;
    channel.host = player;
    ServerMessages::ResponseSetHost(BeginSend(Packet::ResponseSetHost), channel.id,
                                    player ? player->id.load() : 0);
    EndSend(channel, nullptr, true);
}

void GameServer::SendUpdateChannel(const Channel& channel) {
    ServerMessages::ChannelDescriptor(BeginSend(Packet::ResponseUpdateChannel), channel);
    EndSend(channel, nullptr, true);
}

void GameServer::SendChannelList(TcpPlayer* player) {
    BinaryWriter& w = BeginSend(Packet::ResponseChannelList);
    int32_t count = 0;
    for (const auto& c : channelList_) count += !c->closed;
    w.WriteInt32(count);
    for (const auto& c : channelList_) {
        if (c->closed) continue;
        w.WriteInt32(c->id);
        w.WriteUInt16(static_cast<uint16_t>(c->players.size()));
        w.WriteUInt16(c->playerLimit);
        w.WriteBool(!c->password.empty());
        w.WriteBool(c->persistent);
        w.WriteString(c->level);
        Serialization::Write(w, c->data.get());
    }
    EndSend(true, player);
}

void GameServer::ProcessSetChannelData(Buffer* buffer, BinaryReader& reader, TcpPlayer* player) {
    const int32_t channelID = reader.ReadInt32();
    const std::string path = reader.ReadString();
    const Value value = Serialization::ReadObject(reader);
    if (Malformed(player, reader, Packet::RequestSetChannelData)) return;
    // Only members change a channel's data, so only an administrator creates a channel this way.
    if (!player->isAdmin && !player->IsInChannel(channelID)) return;

    bool isNew = false;
    std::shared_ptr<Channel> channel = CreateChannel(channelID, isNew);
    if (channel->locked && !player->isAdmin) return;
    if (channel->players.empty()) channel->persistent = true;
    if (!channel->data) channel->data = std::make_shared<DataNode>("Version", kProtocolVersion);
    channel->data->SetHierarchy(path, value);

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
            const int32_t channelID = reader.ReadInt32();
            if (Malformed(player, reader, id)) return;
            if (auto ch = MemberChannel(player, channelID)) SendLeaveChannel(player, ch, true);
            return;
        }
        case Packet::RequestCloseChannel: {
            const int32_t channelID = reader.ReadInt32();
            if (Malformed(player, reader, id)) return;
            auto ch = GetChannel(channelID);
            if (!ch || ch->closed) return;
            if (ch->persistent || !player->IsInChannel(channelID)) {
                if (!player->isAdmin) {
                    Refuse(player, fmt::format("Tried to call a close channel {} while not authorized",
                                               channelID));
                    return;
                }
                Print(*player, fmt::format("Closing channel {}", channelID));
                ch->persistent = false;
            }
            ch->closed = true;
            SendUpdateChannel(*ch);
            return;
        }
        case Packet::RequestSetPlayerLimit: {
            const int32_t channelID = reader.ReadInt32();
            const uint16_t limit = reader.ReadUInt16();
            if (Malformed(player, reader, id)) return;
            auto ch = MemberChannel(player, channelID);
            if (!ch) return;
            if (!player->isAdmin && serverData) {
                if (ch->host != player) return;
                if (ch->persistent && !serverData->GetChild<bool>("hostCanSetPlayerLimit", true))
                    return;
            }
            ch->playerLimit = limit;
            SendUpdateChannel(*ch);
            return;
        }
        case Packet::RequestLoadLevel: {
            const int32_t channelID = reader.ReadInt32();
            const std::string level = reader.ReadString();
            if (Malformed(player, reader, id)) return;
            auto ch = MemberChannel(player, channelID);
            if (!ch || ch->host != player || (ch->locked && !player->isAdmin)) return;
            ch->Reset();
            ch->level = level;
            ServerMessages::ResponseLoadLevel(BeginSend(Packet::ResponseLoadLevel), ch->id, level);
            EndSend(*ch, nullptr, true);
            return;
        }
        case Packet::RequestSetHost: {
            const int32_t channelID = reader.ReadInt32();
            const int32_t hostID = reader.ReadInt32();
            if (Malformed(player, reader, id)) return;
            auto ch = MemberChannel(player, channelID);
            if (!ch || ch->host != player) return;
            if (TcpPlayer* next = ch->GetPlayer(hostID)) SendSetHost(*ch, next);
            return;
        }
        case Packet::RequestSetChannelData:
            ProcessSetChannelData(buffer, reader, player);
            return;
        case Packet::RequestRemoveRFC: {
            const int32_t channelID = reader.ReadInt32();
            const uint32_t uid = reader.ReadUInt32();
            std::optional<std::string> fname;
            if ((uid & 0xFF) == 0) fname = reader.ReadString();
            if (Malformed(player, reader, id)) return;
            auto ch = MemberChannel(player, channelID);
            if (ch && (!ch->locked || player->isAdmin)) ch->DeleteRFC(uid, fname, time);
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
            const int32_t channelID = reader.ReadInt32();
            const bool disconnectPlayers = reader.ReadBool();
            if (Malformed(player, reader, id)) return;
            if (!player->isAdmin) {
                Refuse(player, fmt::format("Tried to call a delete a channel #{} while not authorized",
                                           channelID));
                return;
            }
            if (auto ch = GetChannel(channelID)) DeleteChannel(ch, disconnectPlayers);
            return;
        }
        case Packet::RequestLockChannel: {
            const int32_t channelID = reader.ReadInt32();
            const bool locked = reader.ReadBool();
            if (Malformed(player, reader, id)) return;
            auto ch = GetChannel(channelID);
            if (!ch || (!player->isAdmin && !player->IsInChannel(channelID))) return;
            if (ch->persistent && !player->isAdmin) {
                Refuse(player, fmt::format("RequestLockChannel({}, {}) without authorization",
                                           channelID, locked ? "True" : "False"));
                return;
            }
            ch->locked = locked;
            SendUpdateChannel(*ch);
            return;
        }
        default:
            return;
    }
}

}  // namespace VlmNET
