// GameServer: the server-wide data tree as administrators change and reload it, validation of
// players against it, and the server's name.
#include <fmt/format.h>

#include "net/server/game_server.h"

namespace VlmNET {

void GameServer::SendToAll(Buffer* buffer, Packet as) {
    buffer->buffer()[4] = static_cast<uint8_t>(as);
    for (const auto& p : players_)
        if (p->id != 0 && p->stage == TcpProtocol::Stage::Connected)
            SendFrame(buffer, true, p.get());
}

bool GameServer::ProcessServerDataPacket(Packet id, Buffer* buffer, BinaryReader& reader,
                                         TcpPlayer* player) {
    switch (id) {
        case Packet::RequestSetServerData: {
            auto m = Read<Msg::RequestSetServerData>(player, reader);
            if (!m) return true;
            if (!player->isAdmin) {
                Refuse(player, "Tried to set the server data without authorization");
                return true;
            }
            if (!DataNode::FitsDepth(m->path, m->value)) {
                DropMalformed(player, id);
                return true;
            }
            if (m->path.empty() && m->value.node()) {
                serverData = m->value.node()->Clone();
            } else {
                if (!serverData) serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
                serverData->SetHierarchy(m->path, m->value);
            }
            serverDataChanged_ = true;
            SendToAll(buffer, Packet::ResponseSetServerData);
            return true;
        }
        case Packet::RequestReloadServerConfig: {
            if (!player->isAdmin) {
                Refuse(player, "Tried to request reloaded server data without authorization");
                return true;
            }
            LoadBanList();
            LoadAdminList();
            LoadConfig();
            if (!serverData) serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
            BufferRef frame = Msg::MakePacket(Msg::ResponseSetServerData{"", Value(serverData)});
            SendToAll(frame.get(), Packet::ResponseSetServerData);
            return true;
        }
        case Packet::RequestValidate: {
            auto m = Read<Msg::RequestValidate>(player, reader);
            if (!m || player->isAdmin) return true;
            const DataNode* stored = serverData ? serverData->GetHierarchy(m->name) : nullptr;
            const Value none;
            const Value& have = stored ? stored->value() : none;
            if (have == m->value) return true;
            Refuse(player, fmt::format("RequestValidate fail: {} = {}, not {}", m->name,
                                       have.isNone() ? "null" : have.ToString(),
                                       m->value.ToString()));
            return true;
        }
        case Packet::RequestRenameServer: {
            auto m = Read<Msg::RequestRenameServer>(player, reader);
            if (!m) return true;
            if (!player->isAdmin) {
                Refuse(player, "Tried to rename the server without authorization");
                return true;
            }
            name = std::move(m->name);
            if (lobbyLink) lobbyLink->SendUpdate(*this);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace VlmNET
