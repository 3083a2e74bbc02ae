// Arbitrary payloads through every reader of the catalogue. A reader either refuses the payload
// or returns a message that writes back into a payload it reads again identically.
#include <cstddef>
#include <cstdint>

#include "net/wire/messages.h"

namespace {

template <typename M>
void Check(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    ByteStream in({data, size});
    BinaryReader r(in);
    const auto m = Msg::ReadMessage<M>(r);
    if (r.position() > in.length()) __builtin_trap();
    if (!m) return;
    ByteStream first;
    BinaryWriter w1(first);
    Msg::WriteMessage(w1, *m);
    first.Seek(0);
    BinaryReader again(first);
    const auto copy = Msg::ReadMessage<M>(again);
    if (!copy) __builtin_trap();
    ByteStream second;
    BinaryWriter w2(second);
    Msg::WriteMessage(w2, *copy);
    if (first.ToVector() != second.ToVector()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the reader; every reader also sees the whole input once in a while.
    int index = 0;
    VlmNET::Msg::Catalogue::ForEach([&]<typename M>() {
        if (data[0] == 255 || index++ == data[0]) Check<M>(data + 1, size - 1);
    });
    return 0;
}
