// Datagram: one received or queued UDP frame and where it came from or goes to.
#pragma once

#include <optional>
#include <vector>

#include "net/wire/buffer.h"
#include "net/wire/ring_queue.h"
#include "net/wire/tools.h"

namespace VlmNET {

struct Datagram {
    std::optional<IPEndPoint> ip;
    BufferRef buffer;

    // Under the buffer pool's lock, recycles every datagram and empties the collection.
    static void Recycle(RingQueue<Datagram>& datagrams);
};

}  // namespace VlmNET
