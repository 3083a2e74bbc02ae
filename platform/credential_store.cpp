/*
 * Keeps string settings in a map and, in the file-backed store, mirrors that map to a JSON file.
 * The file is read once, at construction; later reads come from memory, while each set or delete
 * changes the map first and then rewrites the whole file. If a save fails, the old file stays in
 * place and the change lives on in memory.
 */
#include "platform/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/protocol/json_text.h"

namespace Velmora {

std::string MemoryCredentialStore::GetString(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

void MemoryCredentialStore::SetString(std::string_view key, std::string_view value) {
    values_.insert_or_assign(std::string(key), std::string(value));
}

void MemoryCredentialStore::DeleteKey(std::string_view key) {
    // Erasing through the iterator makes a missing key a no-op.
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

FileCredentialStore::FileCredentialStore(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto object = ParseJsonObject(text)) {
        for (const auto& [key, value] : object->items()) {
            // Members that are not strings are skipped, so the next Save drops them from the file.
            if (value.is_string()) values_[key] = value.get<std::string>();
        }
    }
}

void FileCredentialStore::SetString(std::string_view key, std::string_view value) {
    MemoryCredentialStore::SetString(key, value);
    Save();
}

void FileCredentialStore::DeleteKey(std::string_view key) {
    MemoryCredentialStore::DeleteKey(key);
    Save();
}

void FileCredentialStore::Save() const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values_) object[key] = value;
    // With `replace`, invalid UTF-8 in a value is substituted; the default handler would throw.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A sibling path keeps the rename within one directory.
    std::filesystem::path temporary = file_;
    temporary += ".tmp";
    // Created owner-only from the start, so the secret is never readable by others, not even
    // for a moment.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    // A short write counts as failure, so a truncated file cannot replace the good one.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync stands first in the condition so that it runs even after a failed write.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    std::error_code ignored;
    if (written) {
        std::filesystem::rename(temporary, file_, ignored);
    } else {
        std::filesystem::remove(temporary, ignored);
    }
}

}  // namespace Velmora
