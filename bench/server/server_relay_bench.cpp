// One relay pass of the game server, in process: a player's forwarded call goes to the other
// members of his channel (8 players), plain and remembered. The baseline copies the same frame
// to the same number of destinations with memcpy, the least a relay could do. "allocs" counts
// heap allocations per relayed call: the steady-state path is meant to make none.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/heap_allocations.h"
#include "net/server/game_server.h"

namespace VlmNET {
namespace {

constexpr int kMembers = 8;
constexpr uint32_t kArgumentBytes = 40;

// A carrier that hands the server one queued frame and counts what comes back.
class CountingConnection : public IConnection {
  public:
    bool isConnected() const override { return true; }
    bool SendPacket(const BufferRef&) override {
        ++received;
        return true;
    }
    bool ReceivePacket(BufferRef& buffer) override {
        buffer = std::move(pending);
        return bool(buffer);
    }
    void OnDisconnect() override {}

    BufferRef pending;
    int64_t received = 0;
};

void Queue(CountingConnection& c, Packet id, const std::function<void(BinaryWriter&)>& write) {
    BufferRef b = BufferRef::Create();
    write(b->BeginPacket(id));
    b->EndTcpPacketWithOffset(4);
    c.pending = std::move(b);
}

struct Room {
    Room() {
        server.runThread = false;
        server.worldFile.clear();
        server.Start(0, 0);
        for (int i = 0; i < kMembers; ++i) {
            auto c = std::make_shared<CountingConnection>();
            server.AddConnection(c);
            Queue(*c, Packet::RequestID, [](BinaryWriter& w) {
                w.WriteInt32(kProtocolVersion);
                w.WriteString("p");
                w.WriteString("");
            });
            server.Update();
            Queue(*c, Packet::RequestJoinChannel, [](BinaryWriter& w) {
                w.WriteInt32(1);
                w.WriteString("");
                w.WriteString("");
                w.WriteBool(false);
                w.WriteUInt16(kMembers);
            });
            server.Update();
            members.push_back(c);
        }
    }
    ~Room() { server.Stop(); }

    void Call(Packet id, uint32_t uid) {
        CountingConnection& sender = *members.front();
        Queue(sender, id, [&](BinaryWriter& w) {
            w.WriteInt32(1);  // the first player's id
            w.WriteInt32(1);
            w.WriteUInt32(uid);
            for (uint32_t i = 0; i < kArgumentBytes; ++i) w.WriteByte(static_cast<uint8_t>(i));
        });
        server.Update();
    }

    GameServer server;
    std::vector<std::shared_ptr<CountingConnection>> members;
};

void Relay(benchmark::State& state, Packet id) {
    Room room;
    room.Call(id, (40000u << 8) | 1);  // warm the pools and the remembered call
    const int64_t before = room.members.back()->received;
    const int64_t allocations = bench::HeapAllocations();
    for (auto _ : state) room.Call(id, (40000u << 8) | 1);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(bench::HeapAllocations() - allocations),
                           benchmark::Counter::kAvgIterations);
    if (room.members.back()->received - before != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("calls were lost");
}

void BM_RelayForwardToOthers(benchmark::State& state) {
    Relay(state, Packet::ForwardToOthers);
}
void BM_RelayForwardToOthersSaved(benchmark::State& state) {
    Relay(state, Packet::ForwardToOthersSaved);
}

void BM_BaselineMemcpyFanOut(benchmark::State& state) {
    std::vector<uint8_t> frame(4 + 1 + 12 + kArgumentBytes, 0x5A);
    std::vector<std::vector<uint8_t>> out(kMembers - 1, std::vector<uint8_t>(frame.size()));
    const int64_t allocations = bench::HeapAllocations();
    for (auto _ : state) {
        for (auto& o : out) std::memcpy(o.data(), frame.data(), frame.size());
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(bench::HeapAllocations() - allocations),
                           benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_BaselineMemcpyFanOut);
BENCHMARK(BM_RelayForwardToOthers);
BENCHMARK(BM_RelayForwardToOthersSaved);

}  // namespace
}  // namespace VlmNET

BENCHMARK_MAIN();
