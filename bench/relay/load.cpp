/*
 * Generates the benchmark's call load and measures how long each call takes to reach its
 * receivers. RunLoad starts the client threads and an optional ping thread, waits until each has
 * tried to connect, then publishes one start time that releases them together. Each client thread
 * sends stamped calls on a fixed schedule, and receivers in this process subtract the stamp from
 * the same clock. Threads write only their own results, which are merged after the joins.
 */
#include "bench/relay/load.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/relay/process_stats.h"

namespace VlmBench {

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

namespace {

// Travels at the front of each call; 8 bytes of time and 4 of sender leave kCallBytes - 12 of
// padding, so that the whole struct is exactly one call.
struct Stamp {
    uint64_t sendNs;
    uint32_t sender;
    uint8_t pad[kCallBytes - 12];
};
static_assert(sizeof(Stamp) == kCallBytes);

struct ThreadResult {
    int connected = 0;
    bool ok = false;
    uint64_t sent = 0, received = 0;
    LatencyHistogram latency;
};

constexpr uint64_t kPingIntervalNs = 100'000'000ULL;
// How long calls and pings still travelling after the load count.
constexpr uint64_t kDrainNs = 2'000'000'000ULL;

// Pings from `start` to `end`, then waits for the answers still outstanding.
void RunProbe(PingProbe& probe, uint64_t start, uint64_t end, PingStats& stats) {
    uint64_t next = start;
    for (uint64_t now = NowNs(); now < end; now = NowNs()) {
        if (now >= next) {
            stats.Sent(now);
            probe.SendPing();
            // Advances from the planned time, not from `now`, so one late ping does not shift
            // those after it.
            next += kPingIntervalNs;
        }
        // Waits until the next ping or the end, in whole milliseconds: 2.7 ms becomes 2. Less than
        // one becomes 0 and is raised to 1 below, so the loop does not spin.
        const int waitMs = static_cast<int>(std::min(next, end) > now ? (std::min(next, end) - now) / 1'000'000 : 0);
        for (int n = probe.Poll(std::max(waitMs, 1)); n > 0; --n) stats.Answered(NowNs());
    }
    // The loop above ends only once `now` has reached `end`, so the unsigned difference cannot
    // wrap.
    for (uint64_t now = NowNs(); stats.outstanding() > 0 && now - end < kDrainNs; now = NowNs())
        for (int n = probe.Poll(5); n > 0; --n) stats.Answered(NowNs());
}

}  // namespace

LoadResult RunLoad(const Workload& w, const TransportFactory& factory, const ProbeFactory& probeFactory,
                   const SteadyWindow& window) {
    const int threads = std::max(1, std::min(w.threads, w.clients));
    std::vector<ThreadResult> results(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::atomic<uint64_t> startNs{0};
    // The rate is per client: 20 calls per second give a period of 50,000,000 ns.
    const uint64_t periodNs = static_cast<uint64_t>(1e9 / w.rate);
    const uint64_t durationNs = static_cast<uint64_t>(w.seconds * 1e9);

    const double cpuBefore = OwnCpuSeconds();
    std::vector<std::thread> pool;
    PingStats ping;
    bool probeOk = true;
    if (probeFactory) {
        pool.emplace_back([&] {
            std::unique_ptr<PingProbe> probe = probeFactory(w);
            probeOk = probe && probe->Connect();
            // Counted even when connecting failed, or the main thread would wait forever.
            ready.fetch_add(1);
            while (startNs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (probeOk) RunProbe(*probe, startNs.load(), startNs.load() + durationNs, ping);
        });
    }
    const int waitFor = threads + (probeFactory ? 1 : 0);
    // Integer division leaves no gap or overlap: 10 clients on 3 threads become 0-2, 3-5 and 6-9.
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Clients are dealt to threads in whole rooms where possible.
            const int first = w.clients * t / threads, last = w.clients * (t + 1) / threads;
            ThreadResult& r = results[static_cast<size_t>(t)];
            auto onCall = [&](std::span<const uint8_t> call) {
                if (call.size() < sizeof(Stamp)) return;
                Stamp s;
                std::memcpy(&s, call.data(), sizeof s);
                const uint64_t now = NowNs();
                // Guards the unsigned subtraction; a stamp not earlier than `now` counts as zero.
                r.latency.Record(now > s.sendNs ? (now - s.sendNs) / 1000 : 0);
                ++r.received;
            };
            std::unique_ptr<LoadTransport> transport = factory(w, first, last - first);
            r.ok = transport && transport->ConnectAll(r.connected);
            ready.fetch_add(1);
            // Keep servicing the connections until every thread is in.
            while (startNs.load() == 0) {
                // Calls arriving before the start are discarded and do not enter the results.
                if (transport) transport->Poll(1, [](std::span<const uint8_t>) {});
            }
            if (!r.ok) return;
            const uint64_t start = startNs.load(), end = start + durationNs;
            std::vector<uint64_t> next(static_cast<size_t>(last - first));
            // Spreads the clients' first calls over one period to avoid a burst: 4 clients with a
            // 50 ms period start at 0, 12.5, 25 and 37.5 ms.
            for (size_t c = 0; c < next.size(); ++c)
                next[c] = start + periodNs * (static_cast<uint64_t>(first) + c) / static_cast<uint64_t>(w.clients);
            Stamp s{};
            for (uint64_t now = NowNs(); now < end; now = NowNs()) {
                bool sentAny = false;
                for (size_t c = 0; c < next.size(); ++c) {
                    // A thread that fell behind sends each missed call now. The stamp takes the
                    // actual send time, so this lateness is not part of the latency.
                    while (next[c] <= now && next[c] < end) {
                        s.sendNs = NowNs();
                        s.sender = static_cast<uint32_t>(first + static_cast<int>(c));
                        transport->Send(static_cast<int>(c), {reinterpret_cast<const uint8_t*>(&s), sizeof s});
                        next[c] += periodNs;
                        ++r.sent;
                        sentAny = true;
                    }
                }
                if (sentAny) transport->Flush();
                // Blocks, for up to 1 ms, only when the round neither sent nor received anything.
                if (transport->Poll(0, onCall) == 0 && !sentAny) transport->Poll(1, onCall);
            }
            // Calls still travelling count, and their lateness shows in the tail.
            uint64_t quietSince = NowNs();
            // Stops after 200 ms without a call, or 2 s after the end at the latest.
            for (uint64_t now = NowNs(); now - end < kDrainNs && now - quietSince < 200'000'000ULL;
                 now = NowNs()) {
                if (transport->Poll(5, onCall) > 0) quietSince = NowNs();
            }
        });
    }
    while (ready.load() < waitFor) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set 50 ms ahead so that the waiting threads, which check about every millisecond, see it
    // before the first call is due.
    const uint64_t start = NowNs() + 50'000'000ULL;
    startNs = start;
    // The callbacks run on the calling thread while the load continues; for a 10 s load they come
    // at 2.5 s and 9 s.
    if (window.begins && window.ends) {
        // From a quarter into the load to a tenth before its end: past the first moments'
        // burst, before the last calls drain.
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(start + durationNs / 4)));
        window.begins();
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(start + durationNs * 9 / 10)));
        window.ends();
    }
    for (std::thread& t : pool) t.join();

    LoadResult out;
    out.seconds = w.seconds;
    out.generatorCpuSeconds = OwnCpuSeconds() - cpuBefore;
    for (ThreadResult& r : results) {
        out.connected += r.connected;
        out.sent += r.sent;
        out.received += r.received;
        out.latency.Merge(r.latency);
        // The first error is kept, and the counts still include what the other threads achieved.
        if (!r.ok && out.error.empty()) out.error = "not every client connected";
    }
    out.ping = std::move(ping);
    if (!probeOk && out.error.empty()) out.error = "the ping probe did not connect";
    return out;
}

}  // namespace VlmBench
