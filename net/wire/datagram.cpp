#include "net/wire/datagram.h"

namespace VlmNET {

namespace {
template <typename Collection>
void RecycleAll(Collection& datagrams) {
    std::vector<BufferRef> buffers;
    buffers.reserve(datagrams.size());
    for (Datagram& d : datagrams)
        if (d.buffer) buffers.push_back(std::move(d.buffer));
    datagrams.clear();
    Buffer::Recycle(buffers);
}
}  // namespace

void Datagram::Recycle(std::deque<Datagram>& datagrams) { RecycleAll(datagrams); }

void Datagram::Recycle(std::vector<Datagram>& datagrams) { RecycleAll(datagrams); }

}  // namespace VlmNET
