// GameServer persistence: the world file (persistent channels), the server's configuration
// file and, on each save, the list files and the players' save files. Every file is written
// whole beside its target and renamed over it, so a failed write leaves the previous file.
#include <fmt/format.h>

#include "net/server/game_server.h"
#include "net/server/server_log.h"
#include "net/wire/log.h"

namespace VlmNET {

void GameServer::Save() {
    std::lock_guard guard(lock_);
    nextSave = 0;
    if (!isActive_ || worldFile.empty()) return;
    if (serverData && !serverData->GetChild<bool>("save", true)) return;
    if (saving_.exchange(true)) return;

    SaveBanList();
    Tools::SaveList(GetPath(adminFileName), adminKeys);

    BufferRef world = BufferRef::Create();
    BinaryWriter& w = world->BeginWriting(false);
    w.WriteInt32(0);
    int32_t count = 0;
    for (const auto& ch : channelList_) {
        if (ch->closed || !ch->persistent || !ch->hasData()) continue;
        w.WriteInt32(ch->id);
        ch->SaveTo(w);
        ++count;
    }
    world->EndWriting();
    world->stream().Seek(0);
    world->writer().WriteInt32(count);
    if (!Tools::WriteFile(worldFile, world->data())) Log::Error("Unable to save " + worldFile);
    if (serverDataChanged_ && serverData) {
        if (serverData->Write(worldFile + ".config", DataNode::SaveType::Text, false, true))
            serverDataChanged_ = false;
    }
    for (const auto& p : players_) SavePlayer(p.get());
    saving_ = false;
}

bool GameServer::Load(const std::string& file) {
    std::lock_guard guard(lock_);
    worldFile = GetPath(file);
    nextSave = 0;
    LoadConfig();
    auto bytes = Tools::ReadFile(worldFile);
    if (!bytes) return false;

    BufferRef world = BufferRef::Create();
    world->BeginWriting(false).WriteBytes(*bytes);
    world->EndWriting();
    BinaryReader& r = world->BeginReading(0);
    const int32_t count = r.ReadInt32();
    for (int32_t i = 0; i < count && !r.failed(); ++i) {
        const int32_t id = r.ReadInt32();
        if (r.failed()) break;
        bool isNew = false;
        std::shared_ptr<Channel> ch = CreateChannel(id, isNew);
        Channel scratch;
        // A record that cannot be read leaves nothing reliable behind it: stop there.
        if (!(isNew ? ch.get() : &scratch)->LoadFrom(r)) {
            if (isNew) ForgetChannel(*ch);
            Log::Error(fmt::format("Unable to read channel {} from {}", id, worldFile));
            break;
        }
    }
    Buffer::ReleaseUnusedMemory();
    return true;
}

void GameServer::LoadConfig() {
    if (worldFile.empty()) return;
    serverData = DataNode::Read(worldFile + ".config", true);
    serverDataChanged_ = false;
}

}  // namespace VlmNET
