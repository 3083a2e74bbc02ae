/*
 * Builds one key-to-text table per language and answers lookups from the current language first.
 * Folder loading runs through LoadFile, AddTable and Parse, each load adding to what the
 * language's table already holds. The current language is only a name, so it can be set before its
 * table exists.
 */
#include "engine/localization.h"

#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "engine/settings_store.h"
#include "engine/text_escape.h"

namespace engine {

Localization::Localization(SettingsStore* settings, const Log& log)
    : settings_(settings), log_(log), language_(kDefaultLanguage) {
    if (settings_) language_ = settings_->GetString(kSettingKey, kDefaultLanguage);
    // An empty stored name counts as no choice, just as in SetLanguage.
    if (language_.empty()) language_ = kDefaultLanguage;
}

int Localization::AddTable(const std::string& language, std::string_view text) {
    // The lookup creates a missing table, so a language is listed even if none of its lines could
    // be parsed.
    return Parse(text, tables_[language]);
}

bool Localization::LoadFile(const std::string& language, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        log_.Error("Could not read the {} texts from {}", language, file.string());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    int bad = AddTable(language, text.str());
    if (bad > 0) log_.Warning("Skipped {} unreadable lines of {}", bad, file.string());
    return true;
}

int Localization::LoadFolder(const std::filesystem::path& folder) {
    int loaded = 0;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop and is logged below
    // instead of throwing.
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        if (item.path().extension() != ".txt" || !item.is_regular_file(ec)) continue;
        if (LoadFile(item.path().stem().string(), item.path())) ++loaded;
    }
    if (ec) log_.Error("Could not list the texts in {}: {}", folder.string(), ec.message());
    return loaded;
}

void Localization::SetLanguage(std::string_view language) {
    language_ = language.empty() ? std::string(kDefaultLanguage) : std::string(language);
    if (settings_) settings_->SetString(kSettingKey, language_);
}

std::vector<std::string> Localization::languages() const {
    std::vector<std::string> names;
    // The map is ordered, so the names come out sorted.
    for (const auto& [name, table] : tables_) names.push_back(name);
    return names;
}

std::string Localization::Get(std::string_view key) const {
    for (std::string_view language : {std::string_view(language_), kDefaultLanguage}) {
        auto table = tables_.find(language);
        if (table == tables_.end()) continue;
        auto it = table->second.find(std::string(key));
        if (it != table->second.end()) return it->second;
    }
    return std::string(key);
}

// Looks in the current language only, so it can be false for a key that Get finds in English.
bool Localization::Has(std::string_view key) const {
    auto table = tables_.find(language_);
    return table != tables_.end() && table->second.count(std::string(key)) > 0;
}

int Localization::Parse(std::string_view text, Table& out) {
    int bad = 0;
    for (std::string_view line : SplitLines(text)) {
        if (line.empty() || line.starts_with('#')) continue;
        size_t tab = line.find('\t');
        // A tab at position 0 means an empty key. Only the first tab splits the line, and
        // "key<TAB>" with nothing after it is valid and stores an empty text.
        if (tab == 0 || tab == std::string_view::npos) {
            ++bad;
            continue;
        }
        out.insert_or_assign(std::string(line.substr(0, tab)), UnescapeField(line.substr(tab + 1)));
    }
    return bad;
}

}  // namespace engine
