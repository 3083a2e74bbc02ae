/*
 * Measures what connected but silent players cost a server. It starts the server as a child
 * process, samples its memory while empty, then has a pool of threads connect the clients and keep
 * polling them. CPU time and memory are sampled around the idle period while the clients are still
 * connected, and only then are the threads told to stop.
 */
#include "bench/relay/idle_scenario.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/relay/process_stats.h"

namespace VlmBench {

IdleResult RunIdle(const ServerKind& kind, const Workload& workload, double idleSeconds,
                   const std::string& cpus) {
    Workload w = workload;
    w.port = FreePort();
    IdleResult result;
    ChildProcess server(kind.command(ProgramFolder(), w.port), cpus);
    if (!kind.WaitReady(w.port) || !server.running()) {
        result.error = "server did not start";
        return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long emptyRssKb = SampleProcess(server.pid()).rssKb;

    // Each thread keeps its transport (its clients) until the measurement is over.
    const int threads = std::max(1, std::min(w.threads, w.clients));
    std::atomic<int> connected{0}, ready{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Splits the clients into adjoining ranges without gaps: 10 clients on 4 threads give
            // 0-2, 2-5, 5-7 and 7-10, the end excluded.
            const int first = w.clients * t / threads, last = w.clients * (t + 1) / threads;
            std::unique_ptr<LoadTransport> transport = kind.transport(w, first, last - first);
            int n = 0;
            if (transport) transport->ConnectAll(n);
            connected += n;
            // Counted even when connecting failed, since the main thread waits for every thread to
            // report and would otherwise never go on.
            ready.fetch_add(1);
            // Answer whatever the server sends (pings, keep-alives), until told to stop.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::duration<double>(idleSeconds + 60);
            // The deadline ends the thread even if `done` is never set; the 50 ms poll bounds how
            // late it notices the flag.
            while (!done && std::chrono::steady_clock::now() < deadline) {
                if (transport) transport->Poll(50, [](std::span<const uint8_t>) {});
            }
        });
    }
    while (ready.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Let the join bursts drain before measuring rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProcessSample before = SampleProcess(server.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const ProcessSample after = SampleProcess(server.pid());
    // The real elapsed time is used because a sleep may last longer than asked. For example, 0.3
    // CPU seconds over 10 seconds is 3 percent of one core.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    for (std::thread& t : pool) t.join();

    result.connected = connected;
    result.idleCpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall;
    // Growth is divided by the players who really connected, and skipped at zero: 40000 KB more
    // with 1000 players is 40 KB each.
    if (result.connected > 0)
        result.rssKbPerPlayer = static_cast<double>(after.rssKb - emptyRssKb) / result.connected;
    // The figures are still filled in when some clients are missing, so callers need to look at
    // the error as well.
    if (result.connected < w.clients) result.error = "not every client connected";
    return result;
}

}  // namespace VlmBench
