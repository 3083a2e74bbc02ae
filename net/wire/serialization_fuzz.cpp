// Arbitrary bytes as tagged values: nothing may crash, read past the data or take unbounded
// memory; whatever reads back must write and read again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "net/wire/log.h"
#include "net/wire/serialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    static const bool quiet = (Log::SetSink([](LogLevel, std::string_view) {}), true);
    (void)quiet;
    ByteStream stream({data, size});
    BinaryReader r(stream);
    while (!r.failed() && r.remaining() > 0) {
        const Value v = Serialization::ReadObject(r);
        if (r.position() > stream.length()) __builtin_trap();
        if (r.failed()) break;
        ByteStream once, twice;
        BinaryWriter w1(once), w2(twice);
        Serialization::WriteObject(w1, v);
        once.Seek(0);
        BinaryReader again(once);
        Serialization::WriteObject(w2, Serialization::ReadObject(again));
        if (again.failed() || once.ToVector() != twice.ToVector()) __builtin_trap();
    }
    return 0;
}
