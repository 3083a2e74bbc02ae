// Tools: the data folder, the access rule and the file helpers built on it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "net/wire/log.h"
#include "net/wire/tools.h"

namespace fs = std::filesystem;

namespace VlmNET {
namespace {

// Ends the name of the file WriteFile writes before renaming it over its target.
constexpr const char* kTemporarySuffix = ".tmp";

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// An absolute `b` replaces `a`, as path joining does: "/data" with "/srv/x" gives "/srv/x". The
// result is therefore not necessarily below `a`, and callers check it with IsAllowedToAccess
// before using it.
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return (fs::path(a) / fs::path(b)).generic_string();
}

// Folds only the ASCII letters A to Z, so the answer does not depend on the locale.
bool ContainsIgnoreCase(std::string_view text, std::string_view word) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The absolute, normalised path with every existing link resolved.
fs::path Canonical(const std::string& path) {
    // The weak form accepts a path whose last parts do not exist yet, which WriteFile needs for
    // new files. It throws on file system errors; IsAllowedToAccess catches that.
    return fs::weakly_canonical(fs::absolute(path));
}

// True when `path` is `root` or lies below it, component by component.
bool IsInside(const fs::path& path, const std::string& rootText) {
    // An unset folder contains nothing, so an empty workshopContentPath opens no access.
    if (rootText.empty()) return false;
    const fs::path root = Canonical(rootText);
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
        // Whole components are compared, so "/data/app2" is not inside "/data/app" although its
        // text starts the same. A path that ends before the root does is outside too.
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// '*' any run of characters, '?' one character; case-sensitive like the file system.
bool Matches(std::string_view name, std::string_view pattern) {
    // `star` is the place of the latest '*' and `mark` the name position where its run currently
    // ends. On a mismatch the run grows by one character and matching resumes behind the star. For
    // "abcbc" and "*bc" the first "bc" fits but leaves text over, so the run grows until the last
    // "bc" fits.
    size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Reading ends at the first empty line: "a\r\nb\n\nc" gives a and b. A leading UTF-8 byte order
// mark is dropped, and a last line without a line break still counts.
std::vector<std::string> SplitLines(std::span<const uint8_t> data) {
    std::vector<std::string> lines;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        lines.emplace_back(line);
        // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Writes one entry per line, in the form SplitLines reads back. Entries must be non-empty and free
// of line breaks, since an empty line ends the list on loading. An empty container deletes the
// file, and a later LoadList then reports false with an empty list.
template <typename Container>
void SaveLines(const DataPaths& paths, std::string path, const Container& entries) {
    path = Slashes(std::move(path));
    // List files are the layer's own (bans, administrators), so the configuration folder is
    // theirs to use.
    if (entries.empty()) {
        Tools::DeleteFile(paths, path, /*allowConfig=*/true);
        return;
    }
    std::string text;
    for (const std::string& e : entries) {
        text += e;
        text += '\n';
    }
    std::string target = path;
    // A list that already exists at the given path is updated there. Otherwise it goes to the
    // documents folder, where FindFile looks second.
    if (!IsFile(path) && !paths.documentsFolder.empty())
        target = Tools::GetDocumentsPath(paths, path);
    Tools::WriteFile(paths, target, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                     /*inDocuments=*/false, /*allowConfig=*/true);
}

}  // namespace

std::string DataPaths::PersistentDataPathFromEnvironment() {
    const char* env = std::getenv("VLM_DATA_DIR");
    std::error_code ec;
    // A variable that is set but empty counts as unset. The error-code form of current_path does
    // not throw; it gives an empty path on failure.
    return Slashes(env && *env ? env : fs::current_path(ec).string());
}

// With data folder "/data" and documents folder "Docs", "a.txt" becomes "/data/Docs/a.txt" and an
// empty path becomes "/data/Docs". Without a documents folder only the slashes change. No access
// check is made here.
std::string Tools::GetDocumentsPath(const DataPaths& paths, std::string path) {
    const std::string folder = Slashes(paths.documentsFolder);
    if (!folder.empty()) {
        std::string base = Join(Slashes(paths.persistentDataPath), folder);
        path = path.empty() ? base : Join(base, Slashes(path));
    }
    return Slashes(std::move(path));
}

// Refuses paths with a parent step first, while the text is still as given, then resolves links
// and compares the result with the permitted folders. The file itself need not exist.
bool Tools::IsAllowedToAccess(const DataPaths& paths, std::string path, bool allowConfig) {
    if (path.find("../") != std::string::npos || path.find("..\\") != std::string::npos)
        return false;
    path = Slashes(std::move(path));
    try {
        const fs::path full = Canonical(path);
        const std::string data = Slashes(paths.persistentDataPath);
        if (IsInside(full, data) && (allowConfig || !ContainsIgnoreCase(path, "ServerConfig")))
            return true;
        // The working directory is often the data folder itself. Without this line, a ServerConfig
        // path refused by the test above would be let in by the working-directory test below.
        if (!allowConfig && ContainsIgnoreCase(path, "ServerConfig")) return false;
        if (IsInside(full, Slashes(paths.workshopContentPath))) return true;
        if (IsInside(full, fs::current_path().string())) return true;
        const std::string folder = Slashes(paths.documentsFolder);
        // Not always covered by the data folder test: an absolute documentsFolder replaces the
        // data folder in Join and may lie elsewhere.
        return IsInside(full, folder.empty() ? data : Join(data, folder));
    } catch (const std::exception& e) {
        // A path that cannot be resolved is refused, so an error never grants access.
        Log::Error("Path: " + path + "\n" + e.what(), {}, true);
        return false;
    }
}

// Tries the path as given, where a relative one is taken from the working directory, then the same
// name in the documents folder. The returned path has itself passed the access rule.
std::optional<std::string> Tools::FindFile(const DataPaths& paths, std::string path,
                                           bool allowConfig) {
    path = Slashes(std::move(path));
    if (path.empty() || !IsAllowedToAccess(paths, path, allowConfig)) return std::nullopt;
    if (IsFile(path)) return path;
    std::string docs = GetDocumentsPath(paths, path);
    // The joined path is a different one and needs its own check. It equals `path` when there is
    // no documents folder or the path is absolute, and the second look is then skipped.
    if (docs != path && IsAllowedToAccess(paths, docs, allowConfig) && IsFile(docs)) return docs;
    return std::nullopt;
}

std::optional<std::string> Tools::FindDirectory(const DataPaths& paths, std::string path,
                                                bool allowConfig) {
    path = Slashes(std::move(path));
    if (path.empty() || !IsAllowedToAccess(paths, path, allowConfig)) return std::nullopt;
    // Both candidates get a closing slash, so the comparison below is between like forms and
    // callers receive a path that ends in '/'.
    if (path.back() != '/') path += '/';
    if (IsDirectory(path)) return path;
    std::string docs = GetDocumentsPath(paths, path);
    if (!docs.empty() && docs.back() != '/') docs += '/';
    if (docs != path && IsAllowedToAccess(paths, docs, allowConfig) && IsDirectory(docs))
        return docs;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Tools::ReadFile(const DataPaths& paths, std::string path,
                                                    bool allowConfig) {
    const std::optional<std::string> found = FindFile(paths, std::move(path), allowConfig);
    if (!found) return std::nullopt;
    std::ifstream in(*found, std::ios::binary);
    if (!in) return std::nullopt;
    // An existing but empty file gives an empty vector; none means it was not found, not permitted
    // or not opened.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::optional<std::string> Tools::ReadTextFile(const DataPaths& paths, std::string path) {
    // Uses the default allowConfig, so ServerConfig paths give none here. The bytes are passed on
    // without any conversion.
    std::optional<std::vector<uint8_t>> bytes = ReadFile(paths, std::move(path));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool Tools::WriteFile(const DataPaths& paths, std::string path, std::span<const uint8_t> data,
                      bool inDocuments, bool allowConfig, int32_t size, int32_t offset,
                      bool append) {
    if (inDocuments) path = GetDocumentsPath(paths, std::move(path));
    // Empty data means deletion, and the answer is true even when there was no file to delete.
    if (data.empty()) {
        DeleteFile(paths, path, allowConfig);
        return true;
    }
    path = Slashes(std::move(path));
    if (!IsAllowedToAccess(paths, path, allowConfig)) {
        Log::Warning("Unable to write to " + path);
        return false;
    }
    std::error_code ec;
    // Done only after the access check, so a refused path creates no folders. A failure here shows
    // up when the file is opened.
    CreatePath(GetDirectoryFromPath(path));
    if (fs::exists(path, ec))
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);

    // An offset outside the data counts as 0, and a negative size means all the rest. With 10
    // bytes, offset 4 and size 3 write bytes 4 to 6; offset 4 alone writes 6 bytes; offset 12
    // starts again at 0.
    if (offset < 0 || static_cast<size_t>(offset) > data.size()) offset = 0;
    size_t count = data.size() - offset;
    if (size >= 0) count = std::min<size_t>(count, static_cast<size_t>(size));
    const auto* bytes = reinterpret_cast<const char*>(data.data() + offset);

    bool ok;
    if (append) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        ok = static_cast<bool>(out.write(bytes, static_cast<std::streamsize>(count)));
    } else {
        // Written beside the target and renamed over it, so a reader or a crash never sees a
        // half-written file.
        const std::string temp = path + kTemporarySuffix + std::to_string(::getpid());
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            ok = static_cast<bool>(out.write(bytes, static_cast<std::streamsize>(count)));
            // Buffered bytes may be written only now, so a full disk can first show at the close.
            // The result is checked before the rename replaces the old file.
            out.close();
            ok = ok && !out.fail();
        }
        if (ok) fs::rename(temp, path, ec);
        if (!ok || ec) {
            // The removal overwrites `ec`, so the failure is kept in `ok`.
            fs::remove(temp, ec);
            ok = false;
        }
    }
    if (ok && IsFile(path)) return true;
    Log::Warning("Unable to write to " + path);
    return false;
}

// Applies no access rule, so the caller chooses the target. Files of this very process count as
// stale, so it must not run while this process is writing below the target.
int32_t Tools::RemoveStaleTemporaryFiles(const std::string& target) {
    // The writer's process id ends the name: a process that still runs may still be writing.
    auto stale = [](const fs::path& file, const std::string& of) {
        const std::string name = file.filename().string();
        const std::string prefix = of + kTemporarySuffix;
        if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) ||
            digits.size() > 9)
            return false;
        const auto pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves
        // it is gone; a refusal for lack of rights means it still runs, and its file stays.
        return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
    };
    int32_t removed = 0;
    std::error_code ec;
    auto removeIf = [&](const fs::path& file) {
        const std::string name = file.filename().string();
        // The last suffix counts: "a.tmp1.tmp22" is a temporary file of "a.tmp1". A name that
        // starts with the suffix has no target and is left alone.
        const size_t at = name.rfind(kTemporarySuffix);
        if (at == std::string::npos || at == 0 || !stale(file, name.substr(0, at))) return;
        if (fs::remove(file, ec)) ++removed;
    };
    const fs::path path(target);
    if (fs::is_directory(path, ec)) {
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec)) removeIf(it->path());
        return removed;
    }
    // A bare file name has no parent part, so the current folder is searched.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string own = path.filename().string();
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && stale(it->path(), own) && fs::remove(it->path(), ec))
            ++removed;
    }
    return removed;
}

// Deletes just the first match of FindFile, so a copy in the documents folder survives when one
// exists at the given path. False means nothing was found or removed. For a link to a file, the
// link is removed and not the file.
bool Tools::DeleteFile(const DataPaths& paths, std::string path, bool allowConfig) {
    const std::optional<std::string> found = FindFile(paths, std::move(path), allowConfig);
    if (!found) return false;
    std::error_code ec;
    return fs::remove(*found, ec);
}

// Creates missing parents too, ignores errors and checks no access rule; WriteFile makes that
// check before it calls this.
void Tools::CreatePath(std::string path) {
    path = Slashes(std::move(path));
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(path, ec);
}

// "a/b.txt" gives "a". A name without a slash gives an empty string, which CreatePath ignores.
std::string Tools::GetDirectoryFromPath(std::string path) {
    path = Slashes(std::move(path));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Tools::GetFilePathWithoutExtension(std::string path) {
    path = Slashes(std::move(path));
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" stays as it is, while
    // "v1.2/readme.txt" loses ".txt".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// Searches all levels below the folder but matches the pattern against the file name alone. No
// match gives none, not an empty list.
std::optional<std::vector<std::string>> Tools::FindFiles(const DataPaths& paths,
                                                         std::string directory,
                                                         std::string_view pattern,
                                                         bool allowConfig) {
    const std::optional<std::string> dir = FindDirectory(paths, std::move(directory), allowConfig);
    if (!dir) return std::nullopt;
    std::vector<std::string> found;
    std::error_code ec;
    // Links are not followed, so a link inside the folder cannot list what lies outside it.
    for (auto it = fs::recursive_directory_iterator(*dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && Matches(it->path().filename().string(), pattern))
            found.push_back(it->path().generic_string());
    }
    if (found.empty()) return std::nullopt;
    // Directory order is unspecified; sorting makes the result, and the file FindFile picks from
    // it, repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> Tools::FindFile(const DataPaths& paths, std::string directory,
                                           std::string_view pattern, bool allowConfig) {
    std::optional<std::vector<std::string>> all =
        FindFiles(paths, std::move(directory), pattern, allowConfig);
    if (!all) return std::nullopt;
    // Cannot be empty here, since FindFiles answers none when nothing matches.
    return all->front();
}

// Lists one level only and, unlike FindFiles, gives an empty list for an empty folder. The
// documents folder is used only on request, not as a second try.
std::optional<std::vector<std::string>> Tools::GetFiles(const DataPaths& paths,
                                                        std::string directory, bool inDocuments,
                                                        bool allowConfig) {
    if (inDocuments) directory = GetDocumentsPath(paths, std::move(directory));
    directory = Slashes(std::move(directory));
    if (!IsAllowedToAccess(paths, directory, allowConfig) || !IsDirectory(directory))
        return std::nullopt;
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(directory, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path().generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void Tools::SaveList(const DataPaths& paths, std::string path,
                     const std::vector<std::string>& list) {
    SaveLines(paths, std::move(path), list);
}

// The file follows the set's sorted order, so equal sets give equal files.
void Tools::SaveList(const DataPaths& paths, std::string path, const std::set<std::string>& set) {
    SaveLines(paths, std::move(path), set);
}

bool Tools::LoadList(std::span<const uint8_t> data, std::vector<std::string>& list) {
    list = SplitLines(data);
    return true;
}

bool Tools::LoadList(std::span<const uint8_t> data, std::set<std::string>& set) {
    std::vector<std::string> lines = SplitLines(data);
    // Duplicate lines collapse into one entry, and earlier contents of the set are replaced.
    set = std::set<std::string>(lines.begin(), lines.end());
    return true;
}

bool Tools::LoadList(const DataPaths& paths, std::string path, std::vector<std::string>& list) {
    // Cleared first, so a missing file leaves an empty list and not old entries. An existing empty
    // file also gives an empty list, but answers true.
    list.clear();
    const std::optional<std::vector<uint8_t>> bytes = ReadFile(paths, std::move(path), true);
    return bytes && LoadList(*bytes, list);
}

bool Tools::LoadList(const DataPaths& paths, std::string path, std::set<std::string>& set) {
    set.clear();
    // Passes allowConfig as SaveLines does, so a list saved in the configuration folder can be
    // read back.
    const std::optional<std::vector<uint8_t>> bytes = ReadFile(paths, std::move(path), true);
    return bytes && LoadList(*bytes, set);
}

}  // namespace VlmNET
