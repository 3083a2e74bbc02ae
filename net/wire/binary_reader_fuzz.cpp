// Arbitrary bytes through the primitive reader and the endpoint form: nothing may read past
// the data or crash.
#include <cstddef>
#include <cstdint>

#include "net/wire/binary_reader.h"
#include "net/wire/tools.h"

// Treats the input as a list of reads: each pass takes one byte, picks a read by its value modulo
// 6 and lets it consume what follows. The loop ends because every pass uses up at least the
// selecting byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VlmNET::ByteStream stream({data, size});
    VlmNET::BinaryReader r(stream);
    while (!r.failed() && r.remaining() > 0) {
        switch (r.ReadByte() % 6) {
            case 0:
                (void)r.ReadString();
                break;
            case 1:
                (void)r.Read7BitEncodedInt();
                break;
            case 2:
                (void)VlmNET::Tools::ReadEndPoint(r);
                break;
            case 3:
                (void)r.ReadDouble();
                break;
            // The count comes from the data too; a negative one reads nothing and does not fail.
            case 4:
                (void)r.ReadBytes(r.ReadInt16());
                break;
            default:
                (void)r.ReadInt64();
                break;
        }
        if (r.position() > stream.length()) __builtin_trap();
    }
    return 0;
}
