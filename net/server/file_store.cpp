/*
 * Serves client-named files from two folders and keeps the ban list. SaveFile, LoadFile and
 * DeleteFile first pass the name through GetConfinedPath, then go to the disk through Tools and
 * keep the cache in step. The cache is bounded by bytes and evicts the least recently used entry;
 * fileCache_, cacheAge_ and cacheBytes_ describe the same entries and must change together. Ban
 * and Unban write the list back as soon as it changes.
 */
#include "net/server/file_store.h"

#include <filesystem>

#include "net/server/server_log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

void Print(const std::string& line) {
    ServerLog::Print(line);
}

}  // namespace

std::string FileStore::GetPath(const std::string& name) const {
    if (rootDirectory.empty()) return name;
    return (std::filesystem::path(rootDirectory) / name).generic_string();
}

std::optional<std::string> FileStore::GetConfinedPath(const std::string& name, Area area) const {
    namespace fs = std::filesystem;
    // The test is on the text alone, so a name such as "a..b" is refused too.
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    std::error_code e;
    const fs::path base = rootDirectory.empty() ? fs::current_path(e) : fs::path(rootDirectory);
    const fs::path folder = base / (area == Area::Store ? storeFolder : saveFolder);
    const fs::path root = fs::weakly_canonical(fs::absolute(folder, e), e);
    if (e) return std::nullopt;
    // Joining an absolute name replaces the folder: "files" / "/etc/x" is "/etc/x". The comparison
    // with root below is what refuses it.
    const std::string path = (folder / name).generic_string();
    // Also resolves a path whose last parts do not exist yet, as the first save of a file needs.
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

namespace {

std::string CacheKey(const std::string& name, FileStore::Area area) {
    return (area == FileStore::Area::Store ? "f:" : "s:") + name;
}

size_t CostOf(const std::string& key, const std::optional<std::vector<uint8_t>>& bytes) {
    constexpr size_t kEntryOverhead = 64;
    // A key "s:bob" with 100 bytes costs 5 + 100 + 64 = 169; the same file known to be missing
    // costs 69.
    return key.size() + (bytes ? bytes->size() : 0) + kEntryOverhead;
}

}  // namespace

void FileStore::Cache(const std::string& key, std::optional<std::vector<uint8_t>> bytes) {
    // The old entry goes first, so that it is not served later when the new bytes are too large to
    // cache.
    Uncache(key);
    const size_t cost = CostOf(key, bytes);
    if (cost > maxCacheBytes) return;
    while (cacheBytes_ + cost > maxCacheBytes && !cacheAge_.empty()) Uncache(cacheAge_.front());
    cacheAge_.push_back(key);
    fileCache_.emplace(key, Cached{std::move(bytes), std::prev(cacheAge_.end())});
    cacheBytes_ += cost;
}

void FileStore::Uncache(const std::string& key) {
    const auto it = fileCache_.find(key);
    if (it == fileCache_.end()) return;
    // key may refer to the string inside cacheAge_, as when Cache evicts the oldest. The next
    // erase destroys that string, so the cost is taken before it and the map entry is erased by
    // iterator.
    cacheBytes_ -= CostOf(key, it->second.bytes);
    cacheAge_.erase(it->second.age);
    fileCache_.erase(it);
}

std::optional<uintmax_t> FileStore::FileSize(const std::string& name, Area area) const {
    const auto path = GetConfinedPath(name, area);
    if (!path) return std::nullopt;
    std::error_code e;
    const uintmax_t size = std::filesystem::file_size(*path, e);
    if (e) return std::nullopt;
    return size;
}

void FileStore::ClearFileCache() {
    fileCache_.clear();
    cacheAge_.clear();
    cacheBytes_ = 0;
}

bool FileStore::SaveFile(const std::string& name, const std::vector<uint8_t>& data, Area area) {
    if (data.size() > (area == Area::Store ? maxFileSize : maxSaveFileSize)) return false;
    const auto path = GetConfinedPath(name, area);
    if (!path || !Tools::WriteFile(dataPaths, *path, data)) return false;
    Cache(CacheKey(name, area), data);
    return true;
}

std::optional<std::vector<uint8_t>> FileStore::LoadFile(const std::string& name, Area area) {
    const auto path = GetConfinedPath(name, area);
    if (!path) return std::nullopt;
    const std::string key = CacheKey(name, area);
    if (auto it = fileCache_.find(key); it != fileCache_.end()) {
        // Marks the entry as used last; splice keeps its stored iterator valid.
        cacheAge_.splice(cacheAge_.end(), cacheAge_, it->second.age);
        return it->second.bytes;
    }
    // A file put in place by hand may be larger than the area takes: it is not served.
    const auto size = FileSize(name, area);
    auto bytes = size && *size > (area == Area::Store ? maxFileSize : maxSaveFileSize)
                     ? std::nullopt
                     : Tools::ReadFile(dataPaths, *path);
    // A missing or oversized file is remembered as none, so a file put there by hand later is seen
    // only once this entry is evicted or cleared.
    Cache(key, bytes);
    return bytes;
}

bool FileStore::DeleteFile(const std::string& name, Area area) {
    const auto path = GetConfinedPath(name, area);
    if (!path || !Tools::DeleteFile(dataPaths, *path)) return false;
    Uncache(CacheKey(name, area));
    return true;
}

void FileStore::LoadBanList() {
    if (Tools::LoadList(dataPaths, GetPath(banFileName), banList)) {
        Print("Bans: " + std::to_string(banList.size()));
    } else {
        // Without a file, the bans held before are dropped rather than kept.
        banList.clear();
        Print("Bans: file not found");
    }
}

void FileStore::SaveBanList() {
    Tools::SaveList(dataPaths, GetPath(banFileName), banList);
}

void FileStore::Ban(const std::string& keyword) {
    if (keyword.empty()) return;
    if (banList.contains(keyword)) {
        Print("Ban already exists (" + keyword + ")");
        return;
    }
    banList.insert(keyword);
    Print("Added a banned keyword (" + keyword + ")");
    SaveBanList();
}

void FileStore::Unban(const std::string& keyword) {
    if (banList.erase(keyword) == 0) return;
    Print("Removed a banned keyword (" + keyword + ")");
    SaveBanList();
}

bool FileStore::IsBanned(const std::string& text) const {
    if (text.empty()) return false;
    if (banList.contains(text)) return true;
    // One direction only: the entry "bob" bans "bobby", but "bobby" does not ban "bob". An empty
    // entry would match every text, so it is skipped.
    for (const std::string& entry : banList)
        if (!entry.empty() && text.find(entry) != std::string::npos) return true;
    return false;
}

}  // namespace VlmNET
