// Fuzzes the content loader: the first byte picks a content file, the rest replaces its text;
// the other files are the shipped ones.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "game/content_loader.h"

namespace {

// The order gives the first input byte its meaning, so reordering changes which file a saved input
// replaces.
const char* const kFiles[] = {
    VlmTorvan::files::kCharacters, VlmTorvan::files::kWeapons, VlmTorvan::files::kEquipment,
    VlmTorvan::files::kPowerUps,   VlmTorvan::files::kItems,   VlmTorvan::files::kShop,
    VlmTorvan::files::kEmotes,     VlmTorvan::files::kBots,    VlmTorvan::files::kMatch,
    VlmTorvan::files::kProgress,   VlmTorvan::files::kCameraHud, VlmTorvan::files::kSounds,
    VlmTorvan::files::kMaps,       "maps/meadow.json",         VlmTorvan::files::kEnglish,
    VlmTorvan::files::kTurkish};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no file to pick, and size - 1 below would wrap around.
    if (size == 0) return 0;
    // The remainder keeps the index inside the 16 entries: byte 18 gives 2, the equipment file.
    const std::string chosen = kFiles[data[0] % (sizeof(kFiles) / sizeof(kFiles[0]))];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::filesystem::path shipped = VlmTorvan::FindContentFolder("", "");
    VlmTorvan::LoadContent([&](const std::string& file, std::string& error) -> std::optional<std::string> {
        if (file == chosen) return text;
        // Static, so a shipped file is read from disk once per process; a failed read is
        // remembered too. The chosen file returns earlier, so fuzzed text doesn't enter the cache.
        static std::map<std::string, std::optional<std::string>> cache;
        auto it = cache.find(file);
        if (it == cache.end()) {
            std::string ignored;
            it = cache.emplace(file, VlmTorvan::LoadContentFile(shipped, file, ignored)).first;
        }
        if (!it->second) error = "file is missing";
        return it->second;
    });
    return 0;
}
