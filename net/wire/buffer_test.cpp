/*
 * Tests the pooled packet buffer, its counted handle and the packet queue. The buffer tests write,
 * then read or peek, and compare exact bytes, which pins down the frame layout: a four-byte
 * little-endian length, the identifier byte, then the payload. The pool tests begin with an empty
 * pool, because the pool is static state that other tests also use. The queue test pushes five
 * buffers and drains them in slices.
 */
#include "net/wire/buffer.h"
#include "net/wire/packet_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace VlmNET {
namespace {

std::vector<uint8_t> Bytes(const Buffer& b) {
    return {b.data().begin(), b.data().end()};
}

TEST(BufferTest, IdentifierOnlyPacketIsFiveBytes) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(Packet::RequestPing);
    EXPECT_EQ(b->EndPacket(), 5);
    // The length 1 counts the identifier alone, not its own four bytes.
    EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x0A}));
    EXPECT_FALSE(b->isWriting());
    EXPECT_EQ(b->position(), 0);
}

TEST(BufferTest, FramesAppendedBehindEachOtherCountOnlyThemselves) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(Packet::RequestSetName, 0).WriteString("abc");
    const int32_t first = b->EndTcpPacketStartingAt(0);
    // Four length bytes, the identifier, one string length byte and three characters make 9.
    ASSERT_EQ(first, 9);
    b->BeginPacket(Packet::RequestPing, first).WriteInt32(-1);
    // The result covers the whole stream, while the length written at `first` must cover this
    // frame only: 18 - 9 - 4 = 5.
    const int32_t total = b->EndTcpPacketStartingAt(first);
    EXPECT_EQ(total, 9 + 9);
    EXPECT_EQ(b->PeekInt(0), 5);
    EXPECT_EQ(b->PeekByte(4), static_cast<uint8_t>(Packet::RequestSetName));
    EXPECT_EQ(b->PeekInt(first), 5);
    EXPECT_EQ(b->PeekByte(first + 4), static_cast<uint8_t>(Packet::RequestPing));
    EXPECT_EQ(b->PeekInt(first + 5), -1);
}

TEST(BufferTest, EndWithOffsetStartsReadingAtTheIdentifier) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(Packet::Error).WriteString("x");
    // The frame is 4 + 1 + 2 = 7 bytes; starting at offset 4 leaves the identifier and the two
    // string bytes unread, hence size 3.
    EXPECT_EQ(b->EndTcpPacketWithOffset(4), 7);
    EXPECT_EQ(b->size(), 3);
    BinaryReader& r = b->BeginReading();  // already reading: keeps the position
    EXPECT_EQ(r.ReadByte(), static_cast<uint8_t>(Packet::Error));
    EXPECT_EQ(r.ReadString(), "x");
    EXPECT_EQ(b->size(), 0);
    EXPECT_FALSE(r.failed());
}

TEST(BufferTest, BeginWritingAppendsOrDiscards) {
    BufferRef b = BufferRef::Create();
    // Little-endian, so 0x0201 is stored as 1, 2 and the appended 3 completes the run.
    b->BeginWriting(false).WriteInt16(0x0201);
    b->EndWriting();
    b->BeginWriting(true).WriteByte(3);
    EXPECT_EQ(b->EndWriting(), 3);
    EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 2, 3}));

    b->BeginWriting(false).WriteByte(9);
    EXPECT_EQ(b->EndWriting(), 1);
    EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{9}));
    // The discarded bytes are not readable either.
    BinaryReader& r = b->BeginReading();
    r.ReadByte();
    r.ReadByte();
    EXPECT_TRUE(r.failed());
}

TEST(BufferTest, BeginWritingAtOffsetPadsWithZeros) {
    BufferRef b = BufferRef::Create();
    b->BeginWriting(10).WriteByte(0xAB);
    EXPECT_EQ(b->EndWriting(), 11);
    std::vector<uint8_t> expected(10, 0);
    expected.push_back(0xAB);
    EXPECT_EQ(Bytes(*b), expected);
}

TEST(BufferTest, ReadingSizeFallsToZero) {
    BufferRef b = BufferRef::Create();
    b->BeginWriting(false).WriteInt32(7);
    // There is no EndWriting here: BeginReading on a buffer still being written switches it over
    // and starts at the first byte. From then on size() is the unread count.
    BinaryReader& r = b->BeginReading();
    EXPECT_EQ(b->size(), 4);
    r.ReadInt16();
    EXPECT_EQ(b->size(), 2);
    r.ReadInt16();
    EXPECT_EQ(b->size(), 0);
}

TEST(BufferTest, PeeksNeverMoveOrOverrun) {
    BufferRef b = BufferRef::Create();
    b->BeginWriting(false).WriteInt32(0x04030201);
    b->writer().WriteByte(5);
    b->BeginReading();
    EXPECT_EQ(b->PeekByte(b->size()), 0);
    EXPECT_EQ(b->PeekByte(-1), 0);
    EXPECT_EQ(b->PeekByte(4), 5);
    EXPECT_EQ(b->PeekInt(0), 0x04030201);
    EXPECT_EQ(b->PeekInt(2), 0);  // would run past the data
    // Bytes 1 to 4 hold 2, 3, 4, 5, the last full integer in five bytes; at index 2 one byte would
    // be missing.
    EXPECT_EQ(b->PeekUInt(1), 0x05040302u);
    EXPECT_EQ(b->PeekBytes(3, 2), (std::vector<uint8_t>{4, 5}));
    EXPECT_FALSE(b->PeekBytes(4, 2).has_value());
    EXPECT_FALSE(b->PeekBytes(-1, 1).has_value());
    EXPECT_EQ(b->position(), 0);
}

TEST(BufferTest, CopyToTakesTheUnreadBytes) {
    BufferRef src = BufferRef::Create();
    src->BeginWriting(false).WriteInt32(0x44332211);
    // Reading one byte leaves 0x22, 0x33, 0x44; the copy must also replace the eight bytes already
    // in `dst`.
    src->BeginReading().ReadByte();
    BufferRef dst = BufferRef::Create();
    dst->BeginWriting(false).WriteInt64(-1);
    EXPECT_EQ(src->CopyTo(*dst), 3);
    EXPECT_EQ(Bytes(*dst), (std::vector<uint8_t>{0x22, 0x33, 0x44}));
    EXPECT_FALSE(dst->isWriting());
    EXPECT_EQ(dst->position(), 0);
}

// Empties the pool before and after each test, so exact pool sizes and pointer identity can be
// checked.
class BufferPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { Buffer::ReleaseUnusedMemory(); }
    void TearDown() override { Buffer::ReleaseUnusedMemory(); }
};

TEST_F(BufferPoolTest, OnlyTheLastHolderReturnsTheBuffer) {
    Buffer* b = Buffer::Create();
    // Create gives one use and this adds a second, so the first Recycle below only lowers the
    // count and the second one pools the buffer.
    EXPECT_EQ(b->MarkAsUsed(), 2);
    EXPECT_FALSE(b->Recycle());
    EXPECT_EQ(Buffer::poolSize(), 0);
    EXPECT_TRUE(b->Recycle());
    EXPECT_EQ(Buffer::poolSize(), 1);
    // The pooled buffer comes back cleared with one use.
    Buffer* again = Buffer::Create();
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->useCount(), 1);
    EXPECT_TRUE(again->isWriting());
    EXPECT_EQ(again->size(), 0);
    again->Recycle();
}

TEST_F(BufferPoolTest, PoolHoldsAtMost250) {
    std::vector<BufferRef> held;
    for (int i = 0; i < Buffer::kMaxPooled + 1; ++i) held.push_back(BufferRef::Create());
    // Release hands over the pointer with its use intact, so pop_back drops an empty handle and
    // `extra` stays out of the pool until recycled by hand.
    Buffer* extra = held.back().Release();
    held.pop_back();
    Buffer::Recycle(held);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(Buffer::poolSize(), Buffer::kMaxPooled);
    EXPECT_TRUE(extra->Recycle());  // not pooled: kept by this thread
    EXPECT_EQ(Buffer::poolSize(), Buffer::kMaxPooled);
    // The thread's own surplus comes back first, so a busy thread does not allocate.
    Buffer* again = Buffer::Create();
    EXPECT_EQ(again, extra);
    EXPECT_EQ(again->useCount(), 1);
    EXPECT_EQ(Buffer::poolSize(), Buffer::kMaxPooled);
    again->Recycle();
}

TEST(PacketQueueTest, TakesSlicesInOrder) {
    PacketQueue queue;
    for (int i = 0; i < 5; ++i) {
        BufferRef b = BufferRef::Create();
        b->BeginWriting(false).WriteInt32(i);
        b->writer().WriteInt32(0);
        queue.Push(std::move(b));
    }
    PacketSlice slice;
    size_t remaining = 0;
    int expected = 0;
    for (const size_t size : {3u, 2u, 0u}) {
        const size_t n = queue.TryPopMany(slice, 3, remaining);
        ASSERT_EQ(n, size);
        // Five packets in slices of at most 3 leave 2, then 0, and the third call finds the queue
        // empty.
        EXPECT_EQ(remaining, size == 3 ? 2u : 0u);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(slice[i]->PeekInt(0), expected++);
            slice[i].Reset();
        }
    }
}

TEST_F(BufferPoolTest, LargeStreamsAreNotKept) {
    Buffer* b = Buffer::Create();
    b->BeginWriting(false).WriteBytes(std::vector<uint8_t>(4096, 1));
    b->Recycle();
    Buffer* again = Buffer::Create();
    EXPECT_LE(again->stream().capacity(), Buffer::kMaxPooledCapacity);
    again->Recycle();
}

TEST_F(BufferPoolTest, UseCountsSurviveManyThreads) {
    constexpr int kThreads = 8, kRounds = 2000;
    Buffer* shared = Buffer::Create();
    shared->BeginPacket(Packet::ForwardToAll).WriteInt32(42);
    shared->EndPacket();
    // Every round hands one use to each "sender"; exactly one of them sees the last use.
    std::atomic<int> lastUses{0};
    for (int round = 0; round < kRounds; ++round) {
        Buffer* b = Buffer::Create();
        // Starts at 1 because Create already counted one use, giving 8 uses for 8 threads.
        for (int i = 1; i < kThreads; ++i) b->MarkAsUsed();
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, b] {
                if (b->Recycle()) lastUses.fetch_add(1);
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(lastUses.load(), kRounds);
    // Offset 5 is the payload behind the length and identifier; `shared` was held throughout, so
    // the pool traffic must not have changed it.
    EXPECT_EQ(shared->PeekInt(5), 42);
    shared->Recycle();
}

TEST(BufferRefTest, CopiesCountUses) {
    BufferRef a = BufferRef::Create();
    {
        BufferRef b = a;
        EXPECT_EQ(a->useCount(), 2);
    }
    EXPECT_EQ(a->useCount(), 1);
    BufferRef c = std::move(a);
    // The move passes the use on: the count stays 1 and the source is empty.
    EXPECT_FALSE(a);
    EXPECT_EQ(c->useCount(), 1);
}

}  // namespace
}  // namespace VlmNET
