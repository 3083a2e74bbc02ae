// Arbitrary bytes as argument arrays, with and without a leading value: nothing may crash or
// read past the data, and an array read writes and reads back to an equal array.
#include <cstddef>
#include <cstdint>

#include "net/wire/binary_extensions.h"
#include "net/wire/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    static const bool quiet = (Log::SetSink([](LogLevel, std::string_view) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    const bool withFirst = data[0] & 1;
    ByteStream stream({data + 1, size - 1});
    BinaryReader r(stream);
    while (!r.failed() && r.remaining() > 0) {
        const int32_t start = r.position();
        const std::vector<Value>* read =
            withFirst ? BinaryExtensions::ReadArray(r, Value(1)) : BinaryExtensions::ReadArray(r);
        if (r.position() > stream.length()) __builtin_trap();
        if (!read) continue;
        // Copied: the next read of the same length reuses the scratch array.
        const std::vector<Value> args = *read;
        const std::span<const Value> written =
            withFirst ? std::span<const Value>(args).subspan(1) : std::span<const Value>(args);
        ByteStream out;
        BinaryWriter w(out);
        BinaryExtensions::WriteArray(w, written);
        out.Seek(0);
        BinaryReader again(out);
        const std::vector<Value>* back = withFirst ? BinaryExtensions::ReadArray(again, Value(1))
                                                   : BinaryExtensions::ReadArray(again);
        if (again.failed() || again.remaining() != 0) __builtin_trap();
        // Without a leading value an empty array reads back as none.
        if (!back) {
            if (withFirst || !written.empty()) __builtin_trap();
            continue;
        }
        const std::vector<Value> backCopy = *back;
        // Arrays equal to a second reading of their bytes (no NaN inside) read back equal.
        ByteStream input({data + 1 + start, static_cast<size_t>(r.position() - start)});
        BinaryReader second(input);
        const std::vector<Value>* same = withFirst ? BinaryExtensions::ReadArray(second, Value(1))
                                                   : BinaryExtensions::ReadArray(second);
        if (same && *same == args && backCopy != args) __builtin_trap();
    }
    return 0;
}
