#pragma once
// The folder where uploaded files are kept, each under a generated name of 32 hexadecimal
// digits (never a name the client chose), written whole before it becomes visible.
// Thread-safe: every call works on files of its own.

#include <optional>
#include <string>
#include <string_view>

namespace backend {

class FileFolder {
public:
    // Creates the folder (owner-only) when it is missing; throws std::runtime_error on failure.
    explicit FileFolder(std::string path);

    // Stores `content` and returns its new name; nullopt when it could not be written.
    std::optional<std::string> Write(std::string_view content);
    // The content stored under `name`; nullopt for a name that is not a generated one or not
    // stored.
    std::optional<std::string> Read(std::string_view name) const;
    void Remove(std::string_view name);

    static bool IsStoredName(std::string_view name);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace backend
