// FileStore: what every server of the networking layer keeps on disk — the ban list and a
// small store of files that clients may read and write, all under one optional root folder.
// Held by each server (game server and lobbies). Not thread-safe: the owning server calls it
// under its own lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/wire/tools.h"

namespace VlmNET {

class FileStore {
  public:
    // The folders under the root that client-named files live in. Nothing else under the root
    // (the world, its configuration, ServerConfig) is ever reached by a client's file name.
    enum class Area { Store, Saves };

    std::string banFileName = "ServerConfig/ban.txt";
    // The file store clients read and write, and the players' save files, under the root.
    std::string storeFolder = "files";
    std::string saveFolder = "saves";
    // Largest file the store takes and largest player save file, in bytes; both well below
    // the frame limit, so that what is stored is sent again.
    size_t maxFileSize = 4u << 20;
    size_t maxSaveFileSize = 4u << 20;
    // Largest player tree in its binary form, however small its compressed file.
    size_t maxSaveDataSize = 4u << 20;
    // Most bytes the cache of read and written files holds (names included).
    size_t maxCacheBytes = 32u << 20;
    // Banned keywords: names, aliases, IP address texts and comment lines.
    std::set<std::string> banList;
    // Joined in front of every file name when not empty.
    std::string rootDirectory;
    // The folders every file access of the server is confined to (its data folder is usually
    // rootDirectory).
    DataPaths dataPaths;

    // `name` joined to rootDirectory.
    std::string GetPath(const std::string& name) const;
    // `name` joined to the area's folder under rootDirectory (the working directory when no
    // root is set) when the result stays inside that folder once every link is resolved; none
    // for names containing "..", absolute names and links that lead elsewhere.
    std::optional<std::string> GetConfinedPath(const std::string& name,
                                               Area area = Area::Store) const;

    // Names that GetConfinedPath refuses are refused; so are files above the area's size limit.
    bool SaveFile(const std::string& name, const std::vector<uint8_t>& data,
                  Area area = Area::Store);
    std::optional<std::vector<uint8_t>> LoadFile(const std::string& name, Area area = Area::Store);
    bool DeleteFile(const std::string& name, Area area = Area::Store);
    // The size of an existing file, or none.
    std::optional<uintmax_t> FileSize(const std::string& name, Area area) const;
    void ClearFileCache();
    size_t fileCacheBytes() const { return cacheBytes_; }

    void LoadBanList();
    void SaveBanList();
    void Ban(const std::string& keyword);
    void Unban(const std::string& keyword);
    // An exact entry, or any entry occurring inside the text.
    bool IsBanned(const std::string& text) const;

  private:
    struct Cached {
        std::optional<std::vector<uint8_t>> bytes;  // none: known to be missing
        std::list<std::string>::iterator age;
    };
    void Cache(const std::string& key, std::optional<std::vector<uint8_t>> bytes);
    void Uncache(const std::string& key);

    // Files already read or written, by area and name, oldest use first in cacheAge_.
    std::map<std::string, Cached> fileCache_;
    std::list<std::string> cacheAge_;
    size_t cacheBytes_ = 0;
};

}  // namespace VlmNET
