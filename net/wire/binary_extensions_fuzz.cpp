// Arbitrary bytes as argument arrays, with and without a leading value.
#include <cstddef>
#include <cstdint>

#include "net/wire/binary_extensions.h"
#include "net/wire/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    static const bool quiet = (Log::SetSink([](LogLevel, std::string_view) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    ByteStream stream({data + 1, size - 1});
    BinaryReader r(stream);
    while (!r.failed() && r.remaining() > 0) {
        const std::vector<Value>* args = (data[0] & 1) ? BinaryExtensions::ReadArray(r, Value(1))
                                                       : BinaryExtensions::ReadArray(r);
        if (r.position() > stream.length()) __builtin_trap();
        if (!args) continue;
        ByteStream out;
        BinaryWriter w(out);
        BinaryExtensions::WriteArray(w, *args);
    }
    return 0;
}
