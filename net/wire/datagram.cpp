/*
 * Moves the buffers out of the queued datagrams first, so that one Buffer::Recycle call takes them
 * all together.
 */
#include "net/wire/datagram.h"

namespace VlmNET {

void Datagram::Recycle(RingQueue<Datagram>& datagrams) {
    std::vector<BufferRef> buffers;
    buffers.reserve(datagrams.size());
    for (; !datagrams.empty(); datagrams.pop_front())
        if (datagrams.front().buffer) buffers.push_back(std::move(datagrams.front().buffer));
    Buffer::Recycle(buffers);
}

}  // namespace VlmNET
