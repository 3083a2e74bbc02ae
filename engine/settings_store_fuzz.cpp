// Arbitrary bytes as a settings file: parsing never crashes, and whatever it keeps survives a
// write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    engine::SettingsStore::Map first;
    engine::SettingsStore::Parse(text, first);
    engine::SettingsStore::Map second;
    if (engine::SettingsStore::Parse(engine::SettingsStore::Serialize(first), second) != 0) {
        std::abort();
    }
    // NaN never equals itself, so compare the written forms.
    if (engine::SettingsStore::Serialize(first) != engine::SettingsStore::Serialize(second)) {
        std::abort();
    }
    return 0;
}
