// Arbitrary bytes as a date pattern (patterns may come from text tables) and as a time:
// formatting never crashes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/date_format.h"
#include "engine/localization.h"
#include "engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const engine::Log log;
    static const engine::Localization texts(nullptr, log);
    int64_t ms = 0;
    if (size >= sizeof ms) {
        std::memcpy(&ms, data, sizeof ms);
        data += sizeof ms;
        size -= sizeof ms;
    }
    engine::FormatDate(texts, ms, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
