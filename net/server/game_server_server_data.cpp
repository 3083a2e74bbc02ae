// GameServer: the server-wide data tree as administrators change and reload it, validation of
// players against it, and the server's name.
#include <fmt/format.h>

#include "net/server/game_server.h"

namespace VlmNET {

// The depth check looks at path and value together, before the tree is touched, so a rejected
// message changes nothing and its sender is dropped as malformed.
void GameServer::OnSetServerData(const Inbound& in, Msg::RequestSetServerData& m) {
    if (!DataNode::FitsDepth(m.path, m.value)) return DropMalformed(in.player, in.id);
    // An empty path carrying a node replaces the whole tree. Anything else is written at its path,
    // into a tree created here if there is none yet.
    if (m.path.empty() && m.value.node()) {
        serverData = m.value.node()->Clone();
    } else {
        if (!serverData) serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
        serverData->SetHierarchy(m.path, m.value);
    }
    serverDataChanged_ = true;
    relay_.SendToAll(in.frame, Packet::ResponseSetServerData);
}

void GameServer::OnReloadServerConfig(const Inbound&, Msg::RequestReloadServerConfig&) {
    files.LoadBanList();
    LoadAdminList();
    LoadConfig();
    if (!serverData) serverData = std::make_shared<DataNode>("Version", kProtocolVersion);
    // The empty path marks the value as the whole tree, the same convention OnSetServerData reads.
    BufferRef frame = Msg::MakePacket(Msg::ResponseSetServerData{"", Value(serverData)});
    relay_.SendToAll(frame, Packet::ResponseSetServerData);
}

// A missing entry compares as an empty Value, so a player who sends an empty value for a name that
// isn't stored passes. Administrators skip the comparison.
void GameServer::OnValidate(const Inbound& in, Msg::RequestValidate& m) {
    if (in.player->isAdmin) return;
    const DataNode* stored = serverData ? serverData->GetHierarchy(m.name) : nullptr;
    const Value none;
    const Value& have = stored ? stored->value() : none;
    if (have == m.value) return;
    Refuse(in.player, fmt::format("RequestValidate fail: {} = {}, not {}", m.name,
                                  have.isNone() ? "null" : have.ToString(), m.value.ToString()));
}

void GameServer::OnRenameServer(const Inbound&, Msg::RequestRenameServer& m) {
    name = std::move(m.name);
    if (lobbyLink) lobbyLink->SendUpdate(*this);
}

}  // namespace VlmNET
