/*
 * Stores each content under a random name by filling a hidden partial file, flushing it and
 * renaming it into place. Read and Remove first pass the name through IsStoredName, which admits
 * neither slashes nor dots, so a name cannot carry a path. Write and Read report failure as
 * nullopt, Remove reports nothing, and only the constructor throws by design.
 */
#include "backend/file_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/protocol/crypto.h"

namespace backend {

FileFolder::FileFolder(std::string path) : path_(std::move(path)) {
    std::error_code error;
    std::filesystem::create_directories(path_, error);
    // This check decides, not the error code above: an existing folder is accepted, a plain file
    // at the path throws.
    if (!std::filesystem::is_directory(path_)) {
        throw std::runtime_error("cannot create the file folder " + path_);
    }
    ::chmod(path_.c_str(), 0700);
}

bool FileFolder::IsStoredName(std::string_view name) {
    if (name.size() != 32) return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::string> FileFolder::Write(std::string_view content) {
    // 16 bytes give the 32 lower-case digits that IsStoredName demands, so the two must change
    // together.
    std::string name = Velmora::HexLower(Velmora::RandomBytes(16));
    std::filesystem::path target = std::filesystem::path(path_) / name;
    // A dot-name is never served (not a stored name), so a half-written file stays hidden.
    std::filesystem::path partial = std::filesystem::path(path_) / ("." + name + ".part");
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    std::size_t written = 0;
    // A write may take only part: if 4 of 10 bytes go out, the next call starts at offset 4 with 6
    // left. An error leaves the count short, which fails the check below; empty content skips the
    // loop and is stored as an empty file.
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    bool ok = written == content.size() && ::fsync(fd) == 0;
    // close stands first so that it runs even when writing has already failed.
    ok = ::close(fd) == 0 && ok;
    std::error_code error;
    if (ok) std::filesystem::rename(partial, target, error);
    if (!ok || error) {
        std::filesystem::remove(partial, error);
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> FileFolder::Read(std::string_view name) const {
    if (!IsStoredName(name)) return std::nullopt;
    std::ifstream in(std::filesystem::path(path_) / std::string(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FileFolder::Remove(std::string_view name) {
    if (!IsStoredName(name)) return;
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(path_) / std::string(name), error);
}

}  // namespace backend
