// Administration: who administers the game server and who may not play on it — the
// administrator keys with their list file, and the ban entries the server writes into the ban
// list of its file store. Administrator keys are secrets: log lines say that a key was tried,
// added or removed, never which.
//
// Owned by GameServer, which removes the players these rules turn away; loop thread, or any
// thread holding the server lock.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "net/server/file_store.h"
#include "net/server/tcp_player.h"

namespace VlmNET {

class Administration {
  public:
    // The list file of keys, under the file store's root.
    std::string fileName = "ServerConfig/admin.txt";
    std::set<std::string> keys;

    bool IsKey(const std::string& key) const { return !key.empty() && keys.contains(key); }
    // Each true when the set changed; neither writes the file.
    bool Add(const std::string& key) { return !key.empty() && keys.insert(key).second; }
    bool Remove(const std::string& key) { return keys.erase(key) != 0; }

    void Load(const FileStore& files);
    void Save(const FileStore& files) const;

    // How ban entries name a player: his first alias, else his address.
    static std::string Identity(const TcpPlayer& player);
    // Writes the entries that keep `target` out (a comment naming him and `banner`, else the
    // server; his address; his aliases) into the ban list and saves it.
    static void BanPlayer(FileStore& files, const TcpPlayer& target, const TcpPlayer* banner);
    // Bans a keyword in `banner`'s name (a comment line and the keyword) and saves the list.
    static void BanKeyword(FileStore& files, const std::string& keyword, const TcpPlayer& banner);
    // Replaces the ban list with the lines of `text` (empty lines skipped, "\r\n" taken as a
    // line end); the file is written by the next save.
    static void ReplaceBanList(FileStore& files, std::string_view text);
};

}  // namespace VlmNET
