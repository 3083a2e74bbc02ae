// The relay workload: N clients in rooms of `room`, each sending one 32-byte call stamped with
// its send time at `rate` calls/s for `seconds`; every other member of the room receives it.
// The generator runs on several threads, each driving its share of the clients through one
// transport, so that it is not the bottleneck; it reports its own CPU use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "bench/relay/latency_histogram.h"
#include "bench/relay/ping_probe.h"

namespace VlmBench {

struct Workload {
    int clients = 256;
    int room = 8;
    double rate = 60;
    double seconds = 5;
    int threads = 4;
    std::string host = "127.0.0.1";
    int port = 0;
};

struct LoadResult {
    int connected = 0;
    uint64_t sent = 0;
    uint64_t received = 0;
    double seconds = 0;
    double generatorCpuSeconds = 0;
    LatencyHistogram latency;
    PingStats ping;  // empty without a probe
    std::string error;

    double offeredPerSecond() const { return seconds > 0 ? sent / seconds : 0; }
    double deliveredPerSecond() const { return seconds > 0 ? received / seconds : 0; }
};

constexpr size_t kCallBytes = 32;
uint64_t NowNs();

// One generator thread's connections. Calls on it come from that thread only.
class LoadTransport {
public:
    virtual ~LoadTransport() = default;
    // Connects (and joins) every client of this thread; false when not all made it in time.
    virtual bool ConnectAll(int& connected) = 0;
    virtual void Send(int client, std::span<const uint8_t> call) = 0;
    // Hands every call received within `timeoutMs` to `onCall`; returns how many came.
    virtual int Poll(int timeoutMs, const std::function<void(std::span<const uint8_t>)>& onCall) = 0;
    virtual void Flush() {}
};

// Makes the transport for clients [first, first + count).
using TransportFactory = std::function<std::unique_ptr<LoadTransport>(const Workload&, int first, int count)>;

// Called on the calling thread once the load has settled and again shortly before it ends, so
// that what the server does per call in the steady state can be read between the two.
struct SteadyWindow {
    std::function<void()> begins;
    std::function<void()> ends;
};

// With a probe factory, one more thread pings the server every 100 ms while the load runs.
LoadResult RunLoad(const Workload& workload, const TransportFactory& factory, const ProbeFactory& probe = {},
                   const SteadyWindow& window = {});

}  // namespace VlmBench
