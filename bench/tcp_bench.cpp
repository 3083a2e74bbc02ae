// The TCP transport against the cost of moving the same bytes without it: cutting a received
// stream into packet buffers against copying it, and framed packets over a loopback connection
// against the same bytes written and read on plain blocking sockets.
#include <benchmark/benchmark.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/wire/frame_cutter.h"
#include "net/wire/io_service.h"
#include "net/wire/tcp_protocol.h"

namespace {

using namespace VlmNET;

constexpr int kFrameSize = 64;  // typical remote call
// The in-memory runs feed the stream in pieces of the transport's own receive size.
constexpr int kChunk = TcpProtocol::kReceiveChunkSize;
constexpr int kFrames = 1024;

// Builds 1024 whole frames back to back, 65536 bytes in all. Each is a 4-byte length, the packet
// identifier and 59 filler bytes; the length leaves itself out, so it is 64 - 4 = 60.
std::vector<uint8_t> Stream() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kFrames; ++i) {
        const int32_t length = kFrameSize - 4;
        // The length goes low byte first: 60 becomes 3C 00 00 00.
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(length >> (8 * k)));
        bytes.push_back(static_cast<uint8_t>(Packet::ForwardToAll));
        bytes.insert(bytes.end(), kFrameSize - 5, 0x42);
    }
    return bytes;
}

// One cutter serves all iterations. That works because the stream ends on a frame border, so no
// pass leaves half a frame for the next.
void BM_CutStream(benchmark::State& state) {
    const std::vector<uint8_t> stream = Stream();
    FrameCutter cutter;
    PacketQueue queue;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            const size_t n = std::min<size_t>(kChunk, stream.size() - at);
            cutter.Process({stream.data() + at, n}, queue, false);
            // Dropping the packets after each chunk keeps the queue from growing, and puts their
            // release inside the measured time.
            queue.Clear();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_CutStream);

// Baseline: one copy of each chunk into a pooled buffer, no cutting.
void BM_CopyStream(benchmark::State& state) {
    const std::vector<uint8_t> stream = Stream();
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            const size_t n = std::min<size_t>(kChunk, stream.size() - at);
            // The reference ends with each chunk, so getting and releasing the buffer is timed
            // along with the copy.
            BufferRef b = BufferRef::Create();
            b->BeginWriting(false).WriteBytes({stream.data() + at, n});
            benchmark::DoNotOptimize(b->buffer());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_CopyStream);

// Port 0 lets the system pick a free loopback port, which endpoint() reads back for the client to
// connect to.
struct Pair {
    asio::ip::tcp::acceptor acceptor{IoService::Context(),
                                     {asio::ip::make_address("127.0.0.1"), 0}};
    asio::ip::tcp::endpoint endpoint() const { return acceptor.local_endpoint(); }
};

void BM_TcpProtocolFrames(benchmark::State& state) {
    Pair pair;
    TcpProtocol client;
    TcpProtocol server;
    client.noDelay(state.range(0) != 0);
    client.Connect(IPEndPoint{pair.endpoint().address(), pair.endpoint().port()});
    server.StartReceiving(pair.acceptor.accept());
    // The client's opening packet has to be taken out before the timed loop. Left in the queue, it
    // would count as one of the 1024 frames and the first pass would end with a frame still on its
    // way.
    BufferRef b;
    while (!server.ReceivePacket(b)) std::this_thread::yield();  // RequestID
    b.Reset();

    // Built once and sent again each time, so the timing covers transport and not serialization.
    // With length and identifier it is 64 bytes, the same as a frame of Stream().
    BufferRef frame = BufferRef::Create();
    frame->BeginPacket(Packet::ForwardToAll).WriteBytes(std::vector<uint8_t>(kFrameSize - 5, 0x42));
    frame->EndPacket();
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) client.SendTcpPacket(frame);
        // Only a received packet advances the count, so a pass ends when all 1024 frames have
        // arrived.
        for (int got = 0; got < kFrames;) {
            if (server.ReceivePacket(b)) {
                b.Reset();
                ++got;
            } else {
                std::this_thread::yield();
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kFrameSize);
}
// The argument reaches the run as state.range(0). Real time is used because CPU time of the
// benchmark thread alone would miss work and waiting elsewhere.
BENCHMARK(BM_TcpProtocolFrames)->ArgName("noDelay")->Arg(0)->Arg(1)->UseRealTime();

// Baseline: the same bytes in one blocking write, read back whole on the other side.
void BM_PlainSocketBytes(benchmark::State& state) {
    Pair pair;
    asio::ip::tcp::socket client(IoService::Context());
    client.connect(pair.endpoint());
    asio::ip::tcp::socket server = pair.acceptor.accept();
    client.set_option(asio::ip::tcp::no_delay(state.range(0) != 0));
    const std::vector<uint8_t> stream = Stream();
    std::vector<uint8_t> in(stream.size());
    for (auto _ : state) {
        // The write needs its own thread: it may block once the socket buffers are full, and on
        // one thread the read that empties them would never start. Starting and joining the thread
        // is part of the measured time.
        std::thread writer([&] { asio::write(client, asio::buffer(stream)); });
        // Returns only when all 65536 bytes are in, however many pieces they come in.
        asio::read(server, asio::buffer(in));
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_PlainSocketBytes)->ArgName("noDelay")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
