// Arbitrary bytes as a text table: parsing never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/localization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::Localization::Table table;
    engine::Localization::Parse(std::string_view(reinterpret_cast<const char*>(data), size), table);
    return 0;
}
