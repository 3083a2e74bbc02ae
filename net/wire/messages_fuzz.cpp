// Arbitrary payloads through every reader of the catalogue. A reader either refuses the payload
// or returns a message that writes back into a payload it reads again identically. Payloads
// whose tagged values the value layer only half understood, or wrote in a form it cannot read
// back (it logs an error for those), need not survive the second round, but must still be read
// safely.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/wire/log.h"
#include "net/wire/messages.h"

namespace {

using namespace VlmNET;

int gErrors = 0;
const bool kQuietLog = [] {
    Log::SetSink([](LogLevel level, std::string_view) {
        if (level == LogLevel::Error) ++gErrors;
    });
    return true;
}();

template <typename M>
std::vector<uint8_t> Written(const M& m) {
    ByteStream s;
    BinaryWriter w(s);
    Msg::WriteMessage(w, m);
    return s.ToVector();
}

// `read` turns a reader into an optional message.
template <typename Read>
void Check(const uint8_t* data, size_t size, Read read) {
    ByteStream in({data, size});
    BinaryReader r(in);
    gErrors = 0;
    const auto m = read(r);
    if (r.position() > in.length()) __builtin_trap();
    if (!m || gErrors > 0) return;
    const std::vector<uint8_t> first = Written(*m);
    ByteStream again(first);
    BinaryReader r2(again);
    const auto copy = read(r2);
    if (gErrors > 0) return;
    if (!copy || Written(*copy) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    int index = 0;
    Msg::Catalogue::ForEach([&]<typename M>() {
        if (index++ == pick)
            Check(data, size, [](BinaryReader& r) { return Msg::ReadMessage<M>(r); });
    });
    if (pick < index) return 0;
    constexpr Packet kForwards[] = {Packet::ForwardToAll, Packet::ForwardToPlayer,
                                    Packet::ForwardByName, Packet::Broadcast};
    const int rest = (pick - index) % 5;
    if (rest < 4) {
        const Packet id = kForwards[rest];
        Check(data, size, [id](BinaryReader& r) { return Msg::ReadForward(id, r); });
    } else {
        Check(data, size, [](BinaryReader& r) { return Msg::ReadMessage<Msg::CreationBody>(r); });
    }
    return 0;
}
