/*
 * Exercises UDP endpoints over loopback, sending real datagrams and checking what comes out of the
 * receiving queue. Most tests share a fixture with a bound receiver and a send-only sender; frames
 * are built by one helper and collected by another that polls, since completions arrive on worker
 * threads. A derived fixture adds an endpoint whose context runs only when the test runs it, so
 * wake-ups and batched sends can be observed step by step. Misuse and failed sends are checked
 * through captured log lines, and the last test races Stop and destruction against incoming
 * traffic.
 */
#include "net/wire/udp_protocol.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/ip/udp.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// A port that was free a moment ago; the protocol takes explicit ports only.
uint16_t FreeUdpPort() {
    asio::io_context io;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the test
    // but does not reserve it.
    udp::socket probe(io, udp::endpoint(kLoopback, 0));
    return probe.local_endpoint().port();
}

// Collects log lines for the duration of a test.
class LogCapture {
public:
    LogCapture() {
        // SetSink hands back the previous sink, which the destructor reinstalls because this
        // lambda points into the object. The lock is needed because failed sends are logged from a
        // worker thread while the test searches the lines.
        old_ = Log::SetSink([this](LogLevel, std::string_view line) {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { Log::SetSink(old_); }
    bool Contains(std::string_view text) {
        std::lock_guard guard(lock_);
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    LogSink old_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Outcome of one wait. It converts to false when no frame came in time, so tests check that before
// touching the buffer; id() reads byte 4, just behind the four-byte length, and needs a buffer.
struct Received {
    BufferRef buffer;
    std::optional<IPEndPoint> source;
    explicit operator bool() const { return bool(buffer); }
    Packet id() const { return static_cast<Packet>(buffer->data()[4]); }
};

// Waits up to two seconds for the next frame.
Received Next(UdpProtocol& protocol) {
    Received r;
    // ReceivePacket does not block, so the wait is a poll with a short sleep after each miss. On
    // timeout the buffer stays empty.
    for (int i = 0; i < 2000 && !protocol.ReceivePacket(r.buffer, r.source); ++i)
        std::this_thread::sleep_for(1ms);
    return r;
}

// Builds a finished frame of nine bytes: four of length, one identifier, then the value. That is
// why the tests read the value back with PeekInt(5).
BufferRef Frame(Packet id, int32_t value) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(id).WriteInt32(value);
    b->EndPacket();
    return b;
}

class UdpProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = FreeUdpPort();
        // The receiver must be bound before a test sends, or the first datagrams would find no
        // socket. The sender starts without a port and can therefore only send.
        ASSERT_TRUE(receiver_.Start(port_, kLoopback));
        ASSERT_TRUE(sender_.Start());
    }

    // Sends bytes as they are, past the protocol's own framing, so that a test can produce
    // datagrams that Send would not build.
    void SendRaw(const std::vector<uint8_t>& bytes) {
        udp::socket raw(IoService::Context(), udp::endpoint(udp::v4(), 0));
        raw.send_to(asio::buffer(bytes), udp::endpoint(kLoopback, static_cast<uint16_t>(port_)));
    }

    IPEndPoint target() const { return {kLoopback, port_}; }

    uint16_t port_ = 0;
    UdpProtocol receiver_{"Receiver"};
    UdpProtocol sender_{"Sender"};
};

TEST_F(UdpProtocolTest, ShortestFrameIsHandedOutAtItsIdentifierAndShorterOnesAreDropped) {
    // The datagrams of 3 and 4 bytes go first. If either were queued, it would come out ahead of
    // the 5-byte one and fail the size check below.
    SendRaw({0x01, 0x00, 0x00});
    SendRaw({0x01, 0x00, 0x00, 0x00});
    SendRaw({0x01, 0x00, 0x00, 0x00, 0x00});
    Received r = Next(receiver_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.buffer->dataSize(), 5);
    EXPECT_EQ(r.buffer->position(), 4);
    EXPECT_EQ(r.id(), Packet::Empty);
    ASSERT_TRUE(r.source.has_value());
    EXPECT_EQ(r.source->address, kLoopback);
    r.buffer.Reset();
    // Gives a late frame time to arrive, so that the empty queue checked next means the short
    // datagrams were dropped and not merely delayed.
    std::this_thread::sleep_for(20ms);
    BufferRef extra;
    std::optional<IPEndPoint> from;
    EXPECT_FALSE(receiver_.ReceivePacket(extra, from));
}

TEST_F(UdpProtocolTest, QueuedSendsArriveInOrderAndCallerKeepsItsUse) {
    std::vector<BufferRef> frames;
    for (int32_t i = 0; i < 100; ++i) frames.push_back(Frame(Packet::RequestPing, i));
    for (const BufferRef& f : frames) sender_.Send(f, target());
    // From here the queue's own uses are all that keep unsent frames alive; a protocol that only
    // borrowed them would send released buffers.
    frames.clear();  // the protocol took uses of its own
    for (int32_t i = 0; i < 100; ++i) {
        Received r = Next(receiver_);
        ASSERT_TRUE(r) << "frame " << i;
        EXPECT_EQ(r.id(), Packet::RequestPing);
        EXPECT_EQ(r.buffer->PeekInt(5), i);
    }
}

TEST_F(UdpProtocolTest, SenderThatOutpacesTheSocketDropsInsteadOfQueueingWithoutBound) {
    BufferRef frame = Frame(Packet::RequestPing, 7);
    size_t most = 0;
    for (size_t i = 0; i < 3 * UdpProtocol::kMaxQueuedDatagrams; ++i) {
        sender_.Send(frame, target());
        // Sampled after each of the 24576 sends, so the peak is caught even if the queue drains
        // between them.
        most = std::max(most, sender_.queuedDatagrams());
    }
    frame.Reset();
    EXPECT_LE(most, UdpProtocol::kMaxQueuedDatagrams);
    for (int i = 0; i < 5000 && sender_.queuedDatagrams() > 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sender_.queuedDatagrams(), 0u);

    // Once the burst is through (the receiver drops what its socket cannot hold), the next
    // frame goes out as usual.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Ends after 50 misses in a row, roughly 50 ms of silence. A frame that still arrives sets the
    // count back to zero, and the deadline stops the loop if the burst never dries up.
    for (int quiet = 0; quiet < 50 && std::chrono::steady_clock::now() < deadline;) {
        Received r;
        if (receiver_.ReceivePacket(r.buffer, r.source)) {
            r.buffer.Reset();
            quiet = 0;
        } else {
            std::this_thread::sleep_for(1ms);
            ++quiet;
        }
    }
    // The burst carried 7, so -1 cannot be mistaken for a leftover from it.
    BufferRef marker = Frame(Packet::RequestPing, -1);
    sender_.Send(marker, target());
    marker.Reset();
    Received r = Next(receiver_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.buffer->PeekInt(5), -1);
}

TEST_F(UdpProtocolTest, EmptyPacketIsFiveBytes) {
    sender_.SendEmptyPacket(target());
    Received r = Next(receiver_);
    ASSERT_TRUE(r);
    std::vector<uint8_t> bytes(r.buffer->data().begin(), r.buffer->data().end());
    // The length field holds 1 because it counts only what follows it, here the single identifier
    // byte.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(UdpProtocolTest, FailedSendDoesNotHoldBackTheQueue) {
    LogCapture log;
    BufferRef bad = Frame(Packet::RequestPing, 1);
    BufferRef good = Frame(Packet::RequestPing, 2);
    // Queued ahead of the good frame, so the good one arrives only if the failed completion still
    // starts the next send.
    sender_.Send(bad, {kLoopback, 0});  // port 0 is refused by the system
    sender_.Send(good, target());
    bad.Reset();
    good.Reset();
    Received r = Next(receiver_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.buffer->PeekInt(5), 2);
    r.buffer.Reset();
    // The failure is logged on a worker thread, with no fixed order relative to the good frame's
    // arrival, so the line is polled for as well.
    for (int i = 0; i < 200 && !log.Contains("[VlmNET] OnSend (InterNetwork): "); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(log.Contains("[VlmNET] OnSend (InterNetwork): "));
    EXPECT_TRUE(log.Contains(" (Sender)"));
}

TEST_F(UdpProtocolTest, ErrorIsQueuedAsAnErrorFrame) {
    const IPEndPoint source{kLoopback, 9};
    receiver_.Error(source, "broken pipe");
    Received r = Next(receiver_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.id(), Packet::Error);
    EXPECT_EQ(r.buffer->position(), 4);
    // Skips the four length bytes and the identifier, leaving the reader at the text.
    r.buffer->BeginReading(5);
    EXPECT_EQ(r.buffer->reader().ReadString(), "broken pipe");
    EXPECT_EQ(r.source->port, 9);
}

TEST_F(UdpProtocolTest, StopEmptiesQueuesAndEndsTheProtocol) {
    SendRaw({0x01, 0x00, 0x00, 0x00, 0x00});
    // Lets the worker thread move the datagram into the incoming queue, so that Stop has something
    // to discard.
    std::this_thread::sleep_for(50ms);
    receiver_.Stop();
    EXPECT_FALSE(receiver_.isActive());
    EXPECT_EQ(receiver_.listeningPort(), 0);
    EXPECT_EQ(receiver_.port(), -1);
    BufferRef b;
    std::optional<IPEndPoint> from;
    EXPECT_FALSE(receiver_.ReceivePacket(b, from));
    // A restart on the same port works.
    ASSERT_TRUE(receiver_.Start(port_, kLoopback));
    EXPECT_EQ(receiver_.listeningPort(), port_);
}

TEST(UdpProtocolUsageTest, MisuseIsReportedAndNothingIsSent) {
    // Declared before the protocols, so it is destroyed after them and still captures what they
    // log while shutting down.
    LogCapture log;
    UdpProtocol never("Never");
    BufferRef b;
    std::optional<IPEndPoint> from;
    EXPECT_FALSE(never.ReceivePacket(b, from));
    EXPECT_FALSE(never.isActive());

    BufferRef f = Frame(Packet::RequestPing, 1);
    never.Send(f, {kLoopback, 1000});
    EXPECT_TRUE(log.Contains("ERROR: The socket is null. Did you forget to call UdpProtocol.Start()?"));

    UdpProtocol sendOnly("Send only");
    ASSERT_TRUE(sendOnly.Start());
    EXPECT_TRUE(sendOnly.isActive());
    // Sending only is port 0, which counts as active but not as listening; -1 alone means not
    // started.
    EXPECT_EQ(sendOnly.listeningPort(), 0);
    sendOnly.Send(f, {asio::ip::make_address("::1"), 1000});
    EXPECT_TRUE(log.Contains("UDP socket Send only (InterNetwork) and the desired address ::1 (InterNetworkV6) "
                             "were started with different address families"));
    // Both refused sends, on the unstarted protocol and to the wrong address family, must have
    // kept no use of the frame.
    EXPECT_EQ(f->useCount(), 1);
    f.Reset();

    // Receiving on a send-only protocol also shuts it down, as the last check shows, so this step
    // has to come after the sends.
    EXPECT_FALSE(sendOnly.ReceivePacket(b, from));
    EXPECT_TRUE(log.Contains(
        "You must specify a non-zero port to UdpProtocol.Start() before you can receive data."));
    EXPECT_FALSE(sendOnly.isActive());
}

TEST(UdpProtocolUsageTest, StartFailsOnAPortInUse) {
    const uint16_t port = FreeUdpPort();
    UdpProtocol first, second;
    ASSERT_TRUE(first.Start(port, kLoopback));
    EXPECT_FALSE(second.Start(port, kLoopback));
    EXPECT_FALSE(second.isActive());
}

TEST(UdpProtocolBroadcastTest, LimitedBroadcastTargetGoesThroughTheBroadcastSetting) {
    const uint16_t port = FreeUdpPort();
    UdpProtocol listener("Listener"), caster("Caster");
    caster.options.useMulticasting = false;
    // Options have to be set before Start. Pointing the broadcast address at loopback keeps the
    // test off the real network.
    caster.options.broadcastIP = kLoopback;
    ASSERT_TRUE(listener.Start(port, kLoopback));
    ASSERT_TRUE(caster.Start());
    BufferRef f = Frame(Packet::RequestServerList, 7);
    caster.Send(f, {asio::ip::address_v4::broadcast(), port});
    caster.Broadcast(*f, port);
    f.Reset();
    for (int i = 0; i < 2; ++i) {
        Received r = Next(listener);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r.id(), Packet::RequestServerList);
        EXPECT_EQ(r.buffer->PeekInt(5), 7);
    }
}

}  // namespace
}  // namespace VlmNET

namespace VlmNET {
namespace {

// Served from a context its owner runs on its own thread, as a server loop does.
class OwnerRunUdpTest : public UdpProtocolTest {
protected:
    void SetUp() override {
        UdpProtocolTest::SetUp();
        ownPort_ = FreeUdpPort();
        ASSERT_TRUE(owned_.Start(ownPort_, kLoopback));
    }

    // Runs the owner's context until `done`, for at most two seconds.
    template <typename Pred>
    bool RunUntil(Pred done) {
        // Handlers of the owned endpoint run only inside this call, on the test's thread. The
        // predicate is evaluated before each slice and once more for the result, so it must
        // tolerate repeated calls.
        for (int i = 0; i < 2000 && !done(); ++i) io_.run_for(1ms);
        return done();
    }

    asio::io_context io_;
    // Kept running between completions, as an owner's loop keeps its context.
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    uint16_t ownPort_ = 0;
    // Declared after the context so that it is destroyed first, as the protocol requires its
    // context to outlive it.
    UdpProtocol owned_{"Owned", io_};
};

TEST_F(OwnerRunUdpTest, ADatagramWakesTheSleepingOwner) {
    BufferRef b;
    std::optional<IPEndPoint> from;
    EXPECT_FALSE(owned_.ReceivePacket(b, from));  // read to the end: the wait is armed
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        BufferRef frame = Frame(Packet::RequestPing, round);
        sender_.Send(frame, {kLoopback, ownPort_});
        frame.Reset();
        // The only work of the context is the protocol's wait for the socket.
        ASSERT_EQ(io_.run_one_for(2s), 1u);
        ASSERT_TRUE(owned_.ReceivePacket(b, from));
        EXPECT_EQ(b->PeekInt(5), round);
        b.Reset();
        // Reading until nothing is left arms the wait again; without this call the next round
        // would have nothing to wake it.
        EXPECT_FALSE(owned_.ReceivePacket(b, from));
    }
}

TEST_F(OwnerRunUdpTest, SendsLeaveInOrderWhenTheScopeEnds) {
    constexpr int32_t kFrames = 10;  // less than one batch
    {
        UdpProtocol::SendScope scope(owned_);
        for (int32_t i = 0; i < kFrames; ++i) {
            BufferRef frame = Frame(Packet::RequestPing, i);
            owned_.Send(frame, target());
        }
        // Ten frames stay below the batch size of 64, so none leaves early and all of them are
        // still counted as queued.
        EXPECT_EQ(owned_.queuedDatagrams(), static_cast<size_t>(kFrames));
        BufferRef b;
        std::optional<IPEndPoint> from;
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(receiver_.ReceivePacket(b, from)) << "sent before the scope ended";
    }
    // Ending the scope may already have sent everything; running the context covers frames the
    // socket could not take at once.
    ASSERT_TRUE(RunUntil([&] { return owned_.queuedDatagrams() == 0; }));
    for (int32_t i = 0; i < kFrames; ++i) {
        Received r = Next(receiver_);
        ASSERT_TRUE(r) << "frame " << i;
        EXPECT_EQ(r.buffer->PeekInt(5), i);
    }
}

TEST_F(OwnerRunUdpTest, MoreThanTheSocketTakesStaysBoundedAndInOrder) {
    // Far more than the socket's buffer: what it cannot take waits for asynchronous sends
    // (or is dropped beyond the bound), and what arrives keeps its order.
    std::vector<uint8_t> padding(1000, 0x5a);
    {
        UdpProtocol::SendScope scope(owned_);
        for (int32_t i = 0; i < 2 * static_cast<int32_t>(UdpProtocol::kMaxQueuedDatagrams); ++i) {
            BufferRef b = BufferRef::Create();
            b->BeginPacket(Packet::RequestPing).WriteInt32(i);
            b->writer().WriteBytes(padding);
            b->EndPacket();
            owned_.Send(b, target());
        }
        EXPECT_LE(owned_.queuedDatagrams(), UdpProtocol::kMaxQueuedDatagrams);
    }
    int32_t last = -1;
    int32_t received = 0;
    ASSERT_TRUE(RunUntil([&] {
        BufferRef b;
        std::optional<IPEndPoint> from;
        while (receiver_.ReceivePacket(b, from)) {
            // Strictly increasing values allow gaps from dropped frames but no reordering or
            // duplicates. Starting from -1 lets frame 0 pass.
            EXPECT_GT(b->PeekInt(5), last);
            last = b->PeekInt(5);
            ++received;
        }
        // The receiver is drained on each pass while the owned endpoint works off its backlog; the
        // test ends once that backlog is gone.
        return owned_.queuedDatagrams() == 0;
    }));
    // Without this, a run in which nothing arrived would pass, since the order check would never
    // execute.
    EXPECT_GT(received, 0);
}

// A receive that completes while the socket is being stopped hands its buffer back (the leak
// checker of the sanitizer build sees one that is left in a queue nobody reads).
TEST(UdpProtocolStopTest, ReceiveCompletingDuringStopGivesItsBufferBack) {
    const uint16_t port = FreeUdpPort();
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        asio::io_context io;
        udp::socket socket(io, udp::endpoint(kLoopback, 0));
        const std::array<uint8_t, 16> bytes{9, 0, 0, 0, static_cast<uint8_t>(Packet::RequestPing)};
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Between rounds no socket is bound to the port, and a send may then report an error. This
        // overload stores it instead of throwing, so the flood continues.
        asio::error_code ignored;
        while (flooding && std::chrono::steady_clock::now() < deadline)
            socket.send_to(asio::buffer(bytes), udp::endpoint(kLoopback, port), 0, ignored);
    });
    // The race has a narrow window, hence many rounds. Waiting for a frame first makes sure
    // traffic is flowing when the receiver goes down, by Stop in even rounds and by the destructor
    // alone in odd ones.
    for (int round = 0; round < 300; ++round) {
        UdpProtocol receiver("Receiver");
        ASSERT_TRUE(receiver.Start(port, kLoopback));
        Received r = Next(receiver);
        if (r) r.buffer.Reset();
        if (round % 2 == 0) receiver.Stop();  // else the destructor stops it
    }
    // The flag has to be cleared before the join, or the join would wait for the flood's own
    // 30-second deadline.
    flooding = false;
    flood.join();
}

}  // namespace
}  // namespace VlmNET
