// Localization: text lookup by key in the current language, with one table per language loaded
// from data files. Owned by the World (one per app instance). Main thread only.
//
// A key missing from the current language falls back to the English table, then to the key
// itself, so a missing text shows up on screen instead of as an empty label. The chosen language
// is kept in the app's stored settings under "language".
//
// Table files, UTF-8: one "key<TAB>text" a line, the text with the escapes of text_escape.h
// (`\n` for a line break); empty lines and lines starting with '#' are skipped. A folder of
// tables holds one file per language named after it, e.g. "English.txt", "Turkish.txt".
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class Log;
class SettingsStore;

class Localization {
  public:
    using Table = std::unordered_map<std::string, std::string>;
    static constexpr std::string_view kDefaultLanguage = "English";
    static constexpr std::string_view kSettingKey = "language";

    // `settings` may be null (the language is then not remembered).
    Localization(SettingsStore* settings, const Log& log);

    // Adds the keys of a table text to a language (later keys win). Returns the bad lines.
    int AddTable(const std::string& language, std::string_view text);
    // Loads one table file; false (and logged) when it cannot be read.
    bool LoadFile(const std::string& language, const std::filesystem::path& file);
    // Loads every "<Language>.txt" of a folder; returns how many were loaded.
    int LoadFolder(const std::filesystem::path& folder);

    const std::string& language() const { return language_; }
    // Any name is accepted, so a language may be chosen before its table is loaded.
    void SetLanguage(std::string_view language);
    std::vector<std::string> languages() const;

    std::string Get(std::string_view key) const;
    bool Has(std::string_view key) const;

    static int Parse(std::string_view text, Table& out);

  private:
    SettingsStore* settings_;
    const Log& log_;
    std::string language_;
    std::map<std::string, Table, std::less<>> tables_;
};

}  // namespace engine
