/*
 * Feeds FrameCutter hand-built byte streams in chosen pieces and checks what lands in a
 * PacketQueue. Frame builds the wire bytes, Concat joins them into bursts, and Take drains the
 * queue into strings that are easy to compare. The cases cover awkward cuts, length limits, which
 * buffer carries a frame, memory use and plain HTTP. A cutter keeps partial bytes between Process
 * calls, so the pieces of one stream must go to the same cutter in order.
 */
#include "net/wire/frame_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VlmNET {
namespace {

using Bytes = std::vector<uint8_t>;

// The length field is little-endian and counts the identifier but not itself: Frame(10, "ab")
// gives 3, 0, 0, 0, 10, 'a', 'b', seven bytes for a length of 3.
Bytes Frame(uint8_t id, const std::string& payload) {
    const auto length = static_cast<uint32_t>(payload.size() + 1);
    Bytes b(payload.size() + 5);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(length >> (8 * i));
    b[4] = id;
    std::copy(payload.begin(), payload.end(), b.begin() + 5);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each queued packet as "id:payload".
std::vector<std::string> Take(PacketQueue& queue) {
    std::vector<std::string> out;
    // An empty reference ends the loop, so the queue is left drained.
    while (BufferRef b = queue.TryPop()) {
        BinaryReader& r = b->BeginReading();
        std::string line = std::to_string(r.ReadByte()) + ":";
        while (r.remaining() > 0) line += static_cast<char>(r.ReadByte());
        out.push_back(line);
    }
    return out;
}

// Splits are ascending offsets at which one read ends and the next begins: {2, 6} on the ten bytes
// of ping gives reads of 2, 4 and 4 bytes.
struct Cut {
    const char* name;
    Bytes stream;
    std::vector<size_t> splits;  // chunk boundaries
    std::vector<std::string> packets;
    int32_t incoming;  // length of the frame left waiting, 0 when its length is still unread
};

TEST(FrameCutter, CutsStreamsInAnyChunking) {
    const Bytes two = Concat({Frame(10, "ab"), Frame(11, "")});
    const Bytes ping = Frame(10, "hello");
    const std::vector<Cut> cases = {
        {"two frames in one read", two, {}, {"10:ab", "11:"}, 0},
        {"split inside the length field", ping, {2, 6}, {"10:hello"}, 0},
        {"split after the length field", ping, {4, 5}, {"10:hello"}, 0},
        {"byte by byte", two, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {"10:ab", "11:"}, 0},
        {"four bytes of a next frame wait", Concat({ping, Bytes{6, 0, 0, 0}}), {}, {"10:hello"}, 0},
        {"five bytes start a next frame",
         Concat({ping, Bytes{6, 0, 0, 0, 9}}),
         {},
         {"10:hello"},
         6},
    };
    for (const Cut& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCutter cutter;
        PacketQueue queue;
        size_t from = 0;
        std::vector<size_t> ends = c.splits;
        // The stream's end closes the last piece, so a case without splits arrives in one read.
        ends.push_back(c.stream.size());
        for (size_t end : ends) {
            ASSERT_EQ(cutter.Process({c.stream.data() + from, end - from}, queue, false),
                      FrameCutter::Result::Ok);
            from = end;
        }
        EXPECT_EQ(Take(queue), c.packets);
        // The length is read once more than four bytes wait: a tail of 6, 0, 0, 0 still reports 0,
        // and one further byte makes it 6.
        EXPECT_EQ(cutter.incomingPacketSize(), c.incoming);
    }
}

TEST(FrameCutter, IncompleteFrameIsQueuedOnlyWhenComplete) {
    FrameCutter cutter;
    PacketQueue queue;
    const Bytes f = Frame(20, "xyz");
    cutter.Process({f.data(), 3}, queue, false);
    // Six of the eight bytes are now in: enough to read the length of 4, but two short of the
    // frame.
    cutter.Process({f.data() + 3, 3}, queue, false);
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(cutter.incomingPacketSize(), 4);
    cutter.Process({f.data() + 6, f.size() - 6}, queue, false);
    EXPECT_EQ(Take(queue), std::vector<std::string>{"20:xyz"});
}

TEST(FrameCutter, LengthLimits) {
    struct Case {
        Bytes header;
        FrameCutter::Result result;
    };
    // Five bytes per header, because four alone would not be judged yet. The accepted length
    // queues nothing either, as its body has not come.
    const std::vector<Case> cases = {
        {{0x00, 0x00, 0x00, 0x01, 0x80}, FrameCutter::Result::Ok},         // 16,777,216
        {{0x01, 0x00, 0x00, 0x01, 0x80}, FrameCutter::Result::Malformed},  // one more
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x80}, FrameCutter::Result::Malformed},  // negative
        {{0x00, 0x00, 0x00, 0x00, 0x80}, FrameCutter::Result::Malformed},  // no identifier
    };
    for (const Case& c : cases) {
        FrameCutter cutter;
        PacketQueue queue;
        EXPECT_EQ(cutter.Process(c.header, queue, false), c.result);
        EXPECT_EQ(queue.count(), 0u);
    }
}

TEST(FrameCutter, WholeFramesOfAReadGetBuffersOfTheirOwn) {
    FrameCutter cutter;
    PacketQueue queue;
    // A read of whole frames keeps no receive buffer; the incomplete tail of the next one does,
    // and the frame it completes is handed out in that buffer.
    const Bytes third = Frame(3, "ccc");
    Bytes burst = Concat({Frame(1, "a"), Frame(2, "bb")});
    burst.insert(burst.end(), third.begin(), third.begin() + 3);
    cutter.Process(burst, queue, false);
    EXPECT_EQ(cutter.availablePacketSize(), 3);
    // These sizes include the length field, 4 + 1 + 1 and 4 + 1 + 2, although reading starts
    // behind it.
    for (const int32_t size : {6, 7}) {
        BufferRef b = queue.TryPop();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->position(), 4);
        EXPECT_EQ(b->dataSize(), size);
    }
    cutter.Process({third.data() + 3, third.size() - 3}, queue, false);
    BufferRef last = queue.TryPop();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 4);
    // The receive buffer left with the packet, so the cutter holds no storage.
    EXPECT_EQ(cutter.bufferCapacity(), 0);
}

TEST(FrameCutter, LeftoverMovesToTheFrontSoMemoryStaysBounded) {
    FrameCutter cutter;
    PacketQueue queue;
    // Every read completes one frame and begins the next one, so a burst never ends on a
    // frame boundary.
    const Bytes f = Frame(3, std::string(100, 'x'));
    Bytes stream;
    for (int i = 0; i < 2000; ++i) stream.insert(stream.end(), f.begin(), f.end());
    // Frames take 105 bytes and reads 150, so the leftover varies: the first read leaves 45, the
    // second raises that to 195 and leaves 90.
    for (size_t at = 0; at + 150 <= stream.size(); at += 150) {
        ASSERT_EQ(cutter.Process({stream.data() + at, 150}, queue, false), FrameCutter::Result::Ok);
        ASSERT_LT(cutter.availablePacketSize(), 2 * 150);
        Take(queue);
    }
}

TEST(FrameCutter, LargestFrameCostsItsOwnSizeOnly) {
    FrameCutter cutter;
    PacketQueue queue;
    const Bytes header = {0x00, 0x00, 0x00, 0x01, 0x80};  // 16,777,216
    cutter.Process(header, queue, false);
    const Bytes chunk(8192, 0x11);
    const int32_t body = kMaxPacketLength - 1;
    // Stops before the body is whole: 2047 chunks go in and 8191 bytes stay missing, so the buffer
    // remains with the cutter and can be measured.
    for (int32_t sent = 0; sent + 8192 < body; sent += 8192) {
        cutter.Process(chunk, queue, false);
        // The bound is the frame, its length field and one chunk, which growth by doubling could
        // overshoot.
        ASSERT_LE(cutter.bufferCapacity(), kMaxPacketLength + 4 + 8192);
    }
    EXPECT_EQ(queue.count(), 0u);
}

TEST(FrameCutter, PlainHttpRequest) {
    const std::string get = "GET /index HTTP/1.0\r\n\r\n";
    const Bytes bytes(get.begin(), get.end());
    {
        FrameCutter cutter;
        PacketQueue queue;
        EXPECT_EQ(cutter.Process(bytes, queue, false), FrameCutter::Result::HttpRefused);
        EXPECT_EQ(queue.count(), 0u);
    }
    FrameCutter cutter;
    PacketQueue queue;
    EXPECT_EQ(cutter.Process(bytes, queue, true), FrameCutter::Result::HttpRequest);
    BufferRef b = queue.TryPop();
    ASSERT_TRUE(b);
    BinaryReader& r = b->reader();
    EXPECT_EQ(r.ReadByte(), static_cast<uint8_t>(Packet::RequestHTTPGet));
    // The four bytes first read as a length belong to the text, so the payload is the full
    // request.
    EXPECT_EQ(r.ReadString(), get);
}

}  // namespace
}  // namespace VlmNET
