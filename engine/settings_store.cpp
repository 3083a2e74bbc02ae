/*
 * Keeps typed settings in a map that is filled from the file on construction and written back by
 * Save. The setters and the deletes mark the store dirty only when they change something, and Save
 * relies on that flag to skip needless writes. Parse and Serialize share the line format, with
 * keys and strings escaped so that tabs and line feeds inside them cannot split a line.
 */
#include "engine/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "engine/text_escape.h"

namespace engine {

namespace {

// The number must fill the whole text: "5x" stops early and fails, and 99999999999 fails for an
// int as out of range.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// One write may take only part of the data, so the loop drops what was written and goes on. An
// interrupted call is repeated; after other errors errno is left for the caller.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file, const Log& log)
    : file_(std::move(file)), log_(log) {
    if (file_.empty()) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;  // first run
    std::stringstream text;
    text << in.rdbuf();
    int bad = Parse(text.str(), values_);
    if (bad > 0) log_.Warning("Skipped {} unreadable lines of {}", bad, file_.string());
}

void SettingsStore::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    dirty_ = true;
}

void SettingsStore::DeleteAll() {
    if (values_.empty()) return;
    values_.clear();
    dirty_ = true;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view fallback) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    }
    return std::string(fallback);
}

int SettingsStore::GetInt(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (auto* v = std::get_if<int>(&it->second)) return *v;
    }
    return fallback;
}

float SettingsStore::GetFloat(std::string_view key, float fallback) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (auto* v = std::get_if<float>(&it->second)) return *v;
    }
    return fallback;
}

// Variants compare by type as well as value, so replacing int 1 with float 1 is a change. Storing
// an equal value again leaves the dirty flag alone.
void SettingsStore::Set(std::string_view key, Value value) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(value));
    } else if (it->second != value) {
        it->second = std::move(value);
    } else {
        return;
    }
    dirty_ = true;
}

bool SettingsStore::Save() {
    if (!dirty_ || file_.empty()) return true;
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, the open below fails and
    // reports it.
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    std::filesystem::path temp = file_;
    temp += ".tmp";
    std::string text = Serialize(values_);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The data is flushed to disk before the rename, so the final name does not come to point at
    // contents still unwritten.
    bool ok = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved at once, because close may overwrite errno.
    int error = errno;
    // A failed close fails the save too, but does not replace an earlier error.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), file_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        log_.Error("Could not save the settings to {}: {}", file_.string(), std::strerror(error));
        return false;
    }
    dirty_ = false;
    return true;
}

int SettingsStore::Parse(std::string_view text, Map& out) {
    int bad = 0;
    for (std::string_view line : SplitLines(text)) {
        if (line.empty()) continue;
        size_t tab1 = line.find('\t');
        // A missing first tab carries over into tab2, so the one test below covers both.
        size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) {
            ++bad;
            continue;
        }
        std::string_view type = line.substr(0, tab1);
        // For "i", tab, "k", tab, "5" the tabs are at 1 and 3, so the key is the one character at
        // 2 and the value starts at 4.
        std::string key = UnescapeField(line.substr(tab1 + 1, tab2 - tab1 - 1));
        std::string_view raw = line.substr(tab2 + 1);
        Value value;
        // A number that does not parse falls through to the last branch and counts as bad, just
        // like an unknown type.
        if (type == "s") {
            value = UnescapeField(raw);
        } else if (int i; type == "i" && ParseNumber(raw, i)) {
            value = i;
        } else if (float f; type == "f" && ParseNumber(raw, f)) {
            value = f;
        } else {
            ++bad;
            continue;
        }
        // When a key occurs twice, the later line wins.
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return bad;
}

std::string SettingsStore::Serialize(const Map& values) {
    std::string out;
    for (const auto& [key, value] : values) {
        if (auto* s = std::get_if<std::string>(&value)) {
            out += fmt::format("s\t{}\t{}\n", EscapeField(key), EscapeField(*s));
        } else if (auto* i = std::get_if<int>(&value)) {
            out += fmt::format("i\t{}\t{}\n", EscapeField(key), *i);
        } else {
            // Shortest form that reads back to the same float.
            out += fmt::format("f\t{}\t{}\n", EscapeField(key), std::get<float>(value));
        }
    }
    return out;
}

}  // namespace engine
