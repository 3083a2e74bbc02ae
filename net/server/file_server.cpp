/*
 * Keeps a server's ban list and its small file store on disk, under an optional root folder.
 * Requests to save, load or delete a file first pass the path check, then go to the disk and to a
 * cache keyed by the requested name. The ban list bypasses that check, since its file name comes
 * from the server's own settings, and is written again after each change made through Ban or
 * Unban.
 */
#include "net/server/file_server.h"

#include <filesystem>

#include "net/server/server_log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

void Print(const std::string& line) {
    ServerLog::Print(line);
}

}  // namespace

std::string FileServer::GetPath(const std::string& name) const {
    if (rootDirectory.empty()) return name;
    return (std::filesystem::path(rootDirectory) / name).generic_string();
}

std::optional<std::string> FileServer::GetConfinedPath(const std::string& name) const {
    namespace fs = std::filesystem;
    // Refuses two dots anywhere, so a plain name such as "a..b" is turned down too.
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    std::error_code e;
    // The weak form accepts a path whose last parts don't exist yet, which saving a new file
    // needs.
    const fs::path root = fs::weakly_canonical(
        fs::absolute(rootDirectory.empty() ? fs::current_path(e) : fs::path(rootDirectory), e), e);
    if (e) return std::nullopt;
    const std::string path = GetPath(name);
    const fs::path full = fs::weakly_canonical(fs::absolute(path, e), e);
    if (e) return std::nullopt;
    // Component by component, so that "/srv/root2" is not taken for a part of "/srv/root".
    auto f = full.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
        if (f == full.end() || *f != *r) return std::nullopt;
    }
    return path;
}

bool FileServer::SaveFile(const std::string& name, const std::vector<uint8_t>& data) {
    const auto path = GetConfinedPath(name);
    if (!path || !Tools::WriteFile(*path, data)) return false;
    // Cached only once the disk write succeeded, so a failed save leaves the earlier entry in
    // place.
    fileCache[name] = data;
    return true;
}

std::optional<std::vector<uint8_t>> FileServer::LoadFile(const std::string& name) {
    const auto path = GetConfinedPath(name);
    if (!path) return std::nullopt;
    auto it = fileCache.find(name);
    if (it != fileCache.end()) return it->second;
    auto bytes = Tools::ReadFile(*path);
    // A failed read is remembered too: later loads return none without touching the disk until a
    // save replaces the entry or the cache is cleared.
    fileCache[name] = bytes;
    return bytes;
}

bool FileServer::DeleteFile(const std::string& name) {
    const auto path = GetConfinedPath(name);
    if (!path || !Tools::DeleteFile(*path)) return false;
    fileCache.erase(name);
    return true;
}

void FileServer::LoadBanList() {
    if (Tools::LoadList(GetPath(banFileName), banList)) {
        Print("Bans: " + std::to_string(banList.size()));
    } else {
        banList.clear();
        Print("Bans: file not found");
    }
}

void FileServer::SaveBanList() {
    Tools::SaveList(GetPath(banFileName), banList);
}

void FileServer::Ban(const std::string& keyword) {
    if (keyword.empty()) return;
    if (banList.contains(keyword)) {
        Print("Ban already exists (" + keyword + ")");
        return;
    }
    banList.insert(keyword);
    Print("Added a banned keyword (" + keyword + ")");
    SaveBanList();
}

void FileServer::Unban(const std::string& keyword) {
    if (banList.erase(keyword) == 0) return;
    Print("Removed a banned keyword (" + keyword + ")");
    SaveBanList();
}

// Matching is case-sensitive and works on parts of the text: the entry "bob" also bans "bobby".
// Empty entries are skipped because an empty string is found in every text.
bool FileServer::IsBanned(const std::string& text) const {
    if (text.empty()) return false;
    if (banList.contains(text)) return true;
    for (const std::string& entry : banList)
        if (!entry.empty() && text.find(entry) != std::string::npos) return true;
    return false;
}

}  // namespace VlmNET
