// Arbitrary bytes as tagged values: nothing may crash, read past the data or take unbounded
// memory; whatever reads back must write and read again to an equal value and the same bytes.
#include <cstddef>
#include <cstdint>

#include "net/wire/log.h"
#include "net/wire/serialization.h"

namespace {

// One value from `bytes`; `failed` when the read failed or left bytes over.
VlmNET::Value ReadOne(std::span<const uint8_t> bytes, bool& failed) {
    VlmNET::ByteStream stream(bytes);
    VlmNET::BinaryReader r(stream);
    VlmNET::Value v = VlmNET::Serialization::ReadObject(r);
    failed = r.failed() || r.remaining() != 0;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    static const bool quiet = (Log::SetSink([](LogLevel, std::string_view) {}), true);
    (void)quiet;
    ByteStream stream({data, size});
    BinaryReader r(stream);
    while (!r.failed() && r.remaining() > 0) {
        const int32_t start = r.position();
        const Value v = Serialization::ReadObject(r);
        if (r.position() > stream.length()) __builtin_trap();
        if (r.failed()) break;
        ByteStream once, twice;
        BinaryWriter w1(once), w2(twice);
        Serialization::WriteObject(w1, v);
        bool failed = false;
        const Value back = ReadOne(once.bytes(), failed);
        if (failed) __builtin_trap();
        // Values that equal a second reading of their bytes (no NaN inside) read back equal.
        const Value same = ReadOne({data + start, static_cast<size_t>(r.position() - start)}, failed);
        if (same == v && !(back == v)) __builtin_trap();
        Serialization::WriteObject(w2, back);
        if (once.ToVector() != twice.ToVector()) __builtin_trap();
    }
    return 0;
}
