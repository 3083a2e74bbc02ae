// A networked object sending a remote call with three arguments (a position, a speed and an
// id) to the others of its channel, from an app attached to an in-process game server. The
// baseline is the same call sent with an argument array built for it, the way a send made its
// array before the fixed-arity forms reused theirs. "allocs" counts heap allocations per call.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/heap_allocations.h"
#include "engine/world.h"
#include "net/objects/vlm_behaviour.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"

namespace VlmNET {
namespace {

constexpr uint8_t kMoveID = 10;
// Calls sent between two frames of the server, which take them off the client's queue.
constexpr int64_t kCallsPerFrame = 64;

struct Mover : VlmBehaviour {
    void Move(Vector3, float, int32_t) {}
    static void DescribeRfcs(TypeBuilder<Mover>& b) { b.Rfc(kMoveID, "Move", &Mover::Move); }
};

// One app joined to channel 1 of an in-process server, with one networked object.
class Scene {
  public:
    Scene() {
        ServerLog::SetSink([](std::string_view) {});
        RfcRegistry::Register<Mover>();
        server.runThread = false;
        server.worldFile.clear();
        server.Start(0, 0);
        world = std::make_unique<engine::World>(engine::WorldOptions{.clock = &clock});
        world->log().SetSink([](engine::LogLevel, std::string_view) {});
        engine::World::Scope scope(*world);
        VlmManager::Connect(server);
        Until([] { return VlmManager::isConnected() && VlmManager::playerID() != 0; });
        VlmManager::JoinChannel(1);
        Until([] { return VlmManager::IsInChannel(1) && !VlmManager::isJoiningChannel(); });
        engine::Entity& e = world->CreateEntity("Mover");
        object = &e.AddComponent<VlmObject>();
        e.AddComponent<Mover>();
        object->uid(40000);
        Frame();
    }
    ~Scene() {
        {
            engine::World::Scope scope(*world);
            VlmManager::Disconnect();
            Frame();
            world.reset();
        }
        server.Stop();
        ServerLog::SetSink({});
    }

    // The server reads what the client sent; the app runs one frame.
    void Frame() {
        server.Update();
        clock.Advance(0.02);
        world->Tick();
    }
    template <typename Done>
    void Until(Done&& done) {
        for (int i = 0; i < 100 && !done(); ++i) Frame();
    }

    GameServer server;
    engine::ManualClock clock;
    std::unique_ptr<engine::World> world;
    VlmObject* object = nullptr;
};

// Runs `send` once per iteration, with a server frame (neither timed nor counted) after every
// kCallsPerFrame calls.
template <typename Send>
void SendCalls(benchmark::State& state, Send&& send) {
    Scene scene;
    engine::World::Scope scope(*scene.world);
    if (!VlmManager::IsInChannel(1)) {
        state.SkipWithError("the app did not join its channel");
        return;
    }
    for (int i = 0; i < kCallsPerFrame; ++i) send(*scene.object);  // warm the buffer pool
    scene.Frame();
    int64_t allocations = 0, calls = 0;
    int64_t start = bench::HeapAllocations();
    for (auto _ : state) {
        send(*scene.object);
        if (++calls % kCallsPerFrame == 0) {
            allocations += bench::HeapAllocations() - start;
            state.PauseTiming();
            scene.Frame();
            state.ResumeTiming();
            start = bench::HeapAllocations();
        }
    }
    allocations += bench::HeapAllocations() - start;
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_SendThreeArgumentsArrayBaseline(benchmark::State& state) {
    SendCalls(state, [](VlmObject& o) {
        o.Send(kMoveID, Target::Others,
               std::vector<Value>{Value(Vector3{1.5f, 2, -3}), Value(7.25f), Value(int32_t{42})});
    });
}

void BM_SendThreeArguments(benchmark::State& state) {
    SendCalls(state, [](VlmObject& o) {
        o.Send(kMoveID, Target::Others, Vector3{1.5f, 2, -3}, 7.25f, int32_t{42});
    });
}

BENCHMARK(BM_SendThreeArgumentsArrayBaseline);
BENCHMARK(BM_SendThreeArguments);

}  // namespace
}  // namespace VlmNET

BENCHMARK_MAIN();
