// FileServer: what every server of the networking layer keeps on disk — the ban list and a
// small store of files that clients may read and write, all under one optional root folder.
// Base of GameServer. Not thread-safe: the owning server calls it under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace VlmNET {

class FileServer {
  public:
    std::string banFileName = "ServerConfig/ban.txt";
    // Files already read or written, by the name the client used (none: known to be missing).
    std::map<std::string, std::optional<std::vector<uint8_t>>> fileCache;
    // Banned keywords: names, aliases, IP address texts and comment lines.
    std::set<std::string> banList;
    // Joined in front of every file name when not empty.
    std::string rootDirectory;

    virtual ~FileServer() = default;

    // `name` joined to rootDirectory.
    std::string GetPath(const std::string& name) const;
    // `name` joined to rootDirectory when the result stays inside that folder (the working
    // directory when no root is set) once every link is resolved; none for names containing
    // "..", absolute names and links that lead elsewhere.
    std::optional<std::string> GetConfinedPath(const std::string& name) const;

    // Names that GetConfinedPath refuses are refused.
    bool SaveFile(const std::string& name, const std::vector<uint8_t>& data);
    std::optional<std::vector<uint8_t>> LoadFile(const std::string& name);
    bool DeleteFile(const std::string& name);

    void LoadBanList();
    void SaveBanList();
    void Ban(const std::string& keyword);
    void Unban(const std::string& keyword);
    // An exact entry, or any entry occurring inside the text.
    bool IsBanned(const std::string& text) const;
};

}  // namespace VlmNET
