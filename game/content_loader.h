// Loads the content folder (game/data/ in the source tree): the JSON tables, the maps and the
// English and Turkish text tables, then validates them. A file that is missing, not JSON, or has
// a field of the wrong type or an unknown field is reported like a broken rule, with the file
// and the entry; a caller starts nothing unless the load has no errors.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/localization.h"
#include "game/content.h"

namespace VlmTorvan {

struct ContentError {
    std::string file;   // relative to the content folder
    std::string entry;  // e.g. "characters[2]", "weapons \"smg\"", or empty for the whole file
    std::string rule;

    std::string ToString() const;
};

struct TextTables {
    engine::Localization::Table english, turkish;
};

struct ContentLoad {
    Content content;
    TextTables texts;
    std::vector<ContentError> errors;

    bool ok() const { return errors.empty(); }
};

// The content file names, relative to the content folder.
namespace files {
inline constexpr const char* kCharacters = "characters.json";
inline constexpr const char* kWeapons = "weapons.json";
inline constexpr const char* kEquipment = "equipment.json";
inline constexpr const char* kPowerUps = "powerups.json";
inline constexpr const char* kItems = "items.json";
inline constexpr const char* kShop = "shop.json";
inline constexpr const char* kEmotes = "emotes.json";
inline constexpr const char* kBots = "bots.json";
inline constexpr const char* kMatch = "match.json";
inline constexpr const char* kProgress = "progress.json";
inline constexpr const char* kCameraHud = "camera_hud.json";
inline constexpr const char* kSounds = "sounds.json";
inline constexpr const char* kMaps = "maps.json";  // the map files, in map index order
inline constexpr const char* kEnglish = "English.txt";
inline constexpr const char* kTurkish = "Turkish.txt";
}  // namespace files

// The text of a content file by its relative name, or nothing with the reason in `error`.
using ContentReader = std::function<std::optional<std::string>(const std::string& file, std::string& error)>;

// Reads and validates every table of `folder`.
ContentLoad LoadContent(const std::filesystem::path& folder);
// The same through `read`, for content that is not in a folder.
ContentLoad LoadContent(const ContentReader& read);
// One file of a content folder, as LoadContent reads it (content files are small; a huge
// one is refused).
std::optional<std::string> LoadContentFile(const std::filesystem::path& folder,
                                           const std::string& name, std::string& error);

// The content folder: `flag` when given, else "data/vlmtorvan" beside the program, else the
// source tree's game/data. Empty when none of them holds the tables.
std::filesystem::path FindContentFolder(const std::filesystem::path& flag,
                                        const std::filesystem::path& programDir);

}  // namespace VlmTorvan
