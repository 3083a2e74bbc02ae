// GameServer persistence: when the world file, the server's configuration file, the list files
// and the players' save files are written and read (WorldStore holds the world file's form).
#include "net/server/game_server.h"
#include "net/server/world_store.h"

namespace VlmNET {

void GameServer::Save() {
    std::lock_guard guard(lock_);
    nextSave = 0;
    if (!isActive_ || worldFile.empty()) return;
    if (serverData && !serverData->GetChild<bool>("save", true)) return;
    if (saving_.exchange(true)) return;

    files.SaveBanList();
    admin.Save(files);
    WorldStore::Write(files.dataPaths, worldFile, channels_);
    if (serverDataChanged_ && serverData) {
        if (serverData->Write(files.dataPaths, worldFile + ".config", DataNode::SaveType::Text,
                              false, true))
            serverDataChanged_ = false;
    }
    for (const auto& p : players_.all()) SavePlayer(p.get());
    saving_ = false;
}

bool GameServer::Load(const std::string& file) {
    std::lock_guard guard(lock_);
    worldFile = files.GetPath(file);
    nextSave = 0;
    // What a crash while saving left beside the server's own files.
    WorldStore::RemoveStaleTemporaryFiles(
        {worldFile, worldFile + ".config", files.GetPath(admin.fileName),
         files.GetPath(files.banFileName), files.GetPath(files.saveFolder),
         files.GetPath(files.storeFolder)});
    LoadConfig();
    return WorldStore::Read(files.dataPaths, worldFile, channels_);
}

void GameServer::LoadConfig() {
    if (worldFile.empty()) return;
    serverData = DataNode::Read(files.dataPaths, worldFile + ".config", true);
    serverDataChanged_ = false;
}

}  // namespace VlmNET
