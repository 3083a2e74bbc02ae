// SettingsStore: the device's stored local settings, string, int and float values by key,
// kept in one file in the app's data folder. Owned by the World (one per app instance).
// Main thread only.
//
// Changes live in memory until Save(), which the World also calls when the app pauses, quits or
// shuts down. Save writes the whole file to a temporary file beside it and renames it over the
// old one, so a crash leaves either the old or the new settings, never a torn file. The file is
// readable by its owner only: it may hold remembered login data.
//
// File format, UTF-8, one setting a line: type ("s", "i" or "f"), tab, key, tab, value, with
// the escapes of text_escape.h. Lines that do not parse are skipped (and reported on load).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class Log;

class SettingsStore {
  public:
    using Value = std::variant<std::string, int, float>;
    using Map = std::map<std::string, Value, std::less<>>;

    // An empty path keeps the settings in memory only. Loads the file when it exists.
    SettingsStore(std::filesystem::path file, const Log& log);

    bool HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // A missing key, or one stored with another type, answers the default.
    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    int GetInt(std::string_view key, int fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0) const;
    void SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }
    void SetInt(std::string_view key, int value) { Set(key, value); }
    void SetFloat(std::string_view key, float value) { Set(key, value); }

    // Writes the file when something changed since the last save. False (and logged) when the
    // file cannot be written; the values stay in memory and a later Save retries.
    bool Save();

    const std::filesystem::path& file() const { return file_; }
    // Something changed since the last successful save.
    bool isDirty() const { return dirty_; }

    // The file format, exposed for tests and fuzzing. Parse returns the number of bad lines.
    static int Parse(std::string_view text, Map& out);
    static std::string Serialize(const Map& values);

  private:
    void Set(std::string_view key, Value value);

    std::filesystem::path file_;
    const Log& log_;
    Map values_;
    bool dirty_ = false;
};

}  // namespace engine
