// GameServer: player save files — choosing a file (with its hash rule and the one-player-per-
// file rule) and writing the player's tree back to it. The tree's child "Server" belongs to the
// server: it keeps the time of the last save and the time played.
#include <fmt/format.h>

#include "net/server/game_server.h"
#include "net/wire/lzma.h"

namespace VlmNET {

std::optional<uint64_t> GameServer::OversizedSave(
    const std::string& name, const std::optional<std::vector<uint8_t>>& bytes) const {
    if (!bytes) {  // missing, or too large to be read at all
        const std::optional<uintmax_t> size = files.FileSize(name, FileStore::Area::Saves);
        if (size && *size > files.maxSaveFileSize) return *size;
        return std::nullopt;
    }
    if (DataNode::GetSaveType(*bytes) != DataNode::SaveType::Compressed)
        return bytes->size() > files.maxSaveDataSize ? std::optional<uint64_t>(bytes->size())
                                                     : std::nullopt;
    // A bomb declares its size, or is cut off at the limit while it unpacks.
    const auto declared = Lzma::DeclaredSize(std::span(*bytes).subspan(4));
    return declared && *declared > files.maxSaveDataSize ? declared : std::nullopt;
}

void GameServer::OnSetPlayerSave(const Inbound& in, Msg::RequestSetPlayerSave& m) {
    TcpPlayer* player = in.player;
    if (m.saveType > static_cast<uint8_t>(DataNode::SaveType::Compressed))
        return DropMalformed(player, Packet::RequestSetPlayerSave);
    const int32_t hash = m.hash.value;

    std::shared_ptr<DataNode> tree;
    const std::optional<std::vector<uint8_t>> bytes =
        files.LoadFile(m.fileName, FileStore::Area::Saves);
    if (const std::optional<uint64_t> size = OversizedSave(m.fileName, bytes)) {
        // Starting afresh would overwrite the file at the next save.
        LogError(*player, fmt::format("Player save too large: {} ({} bytes)", m.fileName, *size));
        player->link.SendError("Player save too large");
        return;
    }
    if (!bytes) {
        tree = std::make_shared<DataNode>("Version", kProtocolVersion);
        if (hash != 0) tree->SetChild("hash", hash);
    } else {
        tree = DataNode::Read(*bytes, DataNode::GetSaveType(*bytes), files.maxSaveDataSize);
        if (!tree) {
            // Starting afresh would overwrite the file at the next save.
            LogError(*player, "Unable to read " + m.fileName);
            player->link.SendError("Unable to read " + m.fileName);
            return;
        }
        player->saveNeeded = false;
        const int32_t stored = tree->GetChild<int32_t>("hash", 0);
        if (stored != hash) {
            const bool ignore =
                hostedInApp || (serverData && serverData->GetChild<bool>("ignoreHashChecks", false));
            if (stored != 0 && !ignore) {
                LogError(*player, fmt::format("Player file hash mismatch: {} vs {}", hash, stored));
                player->link.SendError("Player file hash mismatch");
                RemovePlayer(player);
                return;
            }
            tree->SetChild("hash", hash);
            player->saveNeeded = true;
        }
    }

    if (player->savePath != m.fileName) {
        for (const auto& other : players_.all()) {
            if (other.get() == player || other->id == 0 || other->savePath != m.fileName)
                continue;
            LogError(*player, "Already connected (" + other->address() + ")");
            player->link.SendError("Already connected");
            RemovePlayer(player);
            return;
        }
        if (!player->savePath.empty()) files.DeleteFile(player->savePath, FileStore::Area::Saves);
    }
    player->savePath = m.fileName;
    player->saveType = static_cast<DataNode::SaveType>(m.saveType);
    tree->SetHierarchy("Server/lastSave", time);
    player->data = tree;

    Msg::WriteMessage(relay_.BeginSend(Packet::ResponseSetPlayerData),
                      Msg::ResponseSetPlayerData{player->id, "", Value(tree)});
    BufferRef frame = relay_.TakeSendBuffer();
    frame->EndPacket();
    relay_.EndSend(frame, true, player);
    relay_.SendToOthers(frame, *player, player, true);
}

void GameServer::SavePlayer(TcpPlayer* player) {
    std::lock_guard guard(lock_);
    if (!player || player->id == 0 || !player->saveNeeded || player->savePath.empty()) return;
    player->saveNeeded = false;
    const std::string& path = player->savePath;
    if (!player->data || player->data->children().empty()) {
        if (files.DeleteFile(path, FileStore::Area::Saves)) Print(*player, "Deleted " + path);
        return;
    }
    DataNode* server = player->data->GetChild("Server", true);
    const int64_t lastSave = server->GetChild<int64_t>("lastSave", time);
    server->SetChild("playedTime", server->GetChild<int64_t>("playedTime", 0) + time - lastSave);
    server->SetChild("lastSave", time);
    // What could not be loaded again is not written over the last good file.
    std::vector<uint8_t> bytes = player->data->ToArray(DataNode::SaveType::Binary);
    if (bytes.size() > files.maxSaveDataSize) {
        LogError(*player, fmt::format("Player save too large: {} ({} bytes)", path, bytes.size()));
        player->link.SendError("Player save too large");
        return;
    }
    if (player->saveType != DataNode::SaveType::Binary)
        bytes = player->data->ToArray(player->saveType);
    if (!files.SaveFile(path, bytes, FileStore::Area::Saves))
        LogError(*player, "Unable to save " + path);
}

}  // namespace VlmNET
