// relay-bench: the same room-relay workload against each server, side by side.
//
//   relay-bench [--clients N] [--room N] [--rate CALLS_PER_S] [--seconds S] [--threads N]
//               [--runs K] [--cpus LIST] [--servers a,b] [--sweep] [--idle N] [--late-join]
//               [--count-allocations]
//
// --count-allocations preloads a counter of heap allocations into each server and reports
// those made in a window of steady load (from a quarter of the run to a tenth before its end)
// per call relayed meanwhile.
//
// --late-join fills a channel with 10,000 remembered calls and 1,000 objects and times a
// newcomer's join, whose answer arrives behind the whole replay (our server only).
//
// --idle N replaces the relay workload: N identified players in rooms who then send nothing;
// it reports resident memory per player and the server's CPU at rest (--seconds long).
//
// Servers: vlm-tcp (every call by TCP), vlm-udp (calls by UDP once each client has activated
// it; the server relays by UDP), lean (the same protocol by TCP through a relay that does
// nothing else: what one core allows) and enet (the baseline relay).
//
// Each run starts the server as a child process on a free loopback port (pinned with taskset
// when --cpus is given), drives the workload, and reads the server's CPU time and peak RSS from
// /proc. Meanwhile one more client pings the server every 100 ms (the game protocol's
// RequestPing by TCP; for ENet a small reliable packet its relay echoes) and the table shows
// the fraction answered and the round-trip times. Servers alternate run by run and the table
// shows medians.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/relay/idle_scenario.h"
#include "bench/relay/late_join.h"
#include "bench/relay/load.h"
#include "bench/relay/process_stats.h"
#include "bench/relay/server_kinds.h"
#include "cli/command_line.h"

namespace VlmBench {
namespace {

struct Options {
    Workload workload;
    int runs = 3;
    std::string cpus;
    std::vector<std::string> servers;
    bool sweep = false;
    int idle = 0;
    bool lateJoin = false;
    bool countAllocations = false;
};

struct Measurement {
    LoadResult load;
    double serverCpuPercent = 0;
    double generatorCpuPercent = 0;
    long peakRssKb = 0;
    double deliveredFraction = 0;
    // With --count-allocations: the server's heap allocations in the steady window, and the
    // calls offered to it meanwhile.
    uint64_t allocations = 0;
    double steadyCalls = 0;
};

void Usage(std::FILE* to) {
    std::fprintf(
        to,
        "relay-bench [--clients N] [--room N] [--rate CALLS_PER_S] [--seconds S] [--threads N]\n"
        "            [--runs K] [--cpus LIST] [--servers NAME,NAME] [--sweep] [--idle N]\n"
        "            [--late-join] [--count-allocations]\n"
        "servers:");
    for (const ServerKind& k : ServerKinds()) std::fprintf(to, " %s", k.name.c_str());
    std::fprintf(to, "\n");
}

// A number of the whole text, at least `min`.
template <typename T>
T Number(const std::string& flag, const std::string& text, T min) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !(value >= min)) {
        char line[256];
        std::snprintf(line, sizeof line, "%s needs a number of at least %g, not '%s'", flag.c_str(),
                      static_cast<double>(min), text.c_str());
        throw vlm::cli::Invalid(line);
    }
    return value;
}

// The command line; none, after a message that names what is wrong, when it is not valid.
std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    CLI::App app;
    vlm::cli::Prepare(app);
    auto number = [&app](const std::string& flag, auto& field, auto min) {
        vlm::cli::Value(app, flag, [flag, &field, min](const std::string& text) { field = Number(flag, text, min); });
    };
    number("--clients", o.workload.clients, 2);
    number("--room", o.workload.room, 2);
    number("--rate", o.workload.rate, 1e-3);
    number("--seconds", o.workload.seconds, 1e-3);
    number("--threads", o.workload.threads, 1);
    number("--runs", o.runs, 1);
    number("--idle", o.idle, 0);
    vlm::cli::Flag(app, "--sweep", [&] { o.sweep = true; });
    vlm::cli::Flag(app, "--late-join", [&] { o.lateJoin = true; });
    vlm::cli::Flag(app, "--count-allocations", [&] { o.countAllocations = true; });
    auto nonEmpty = [](const std::string& flag, const std::string& text) {
        if (text.empty()) throw vlm::cli::Invalid(flag + " needs a value");
        return text;
    };
    vlm::cli::Value(app, "--cpus", [&](const std::string& text) { o.cpus = nonEmpty("--cpus", text); });
    vlm::cli::Value(app, "--servers", [&](const std::string& text) {
        std::stringstream list(nonEmpty("--servers", text));
        for (std::string name; std::getline(list, name, ',');) o.servers.push_back(name);
    });
    const vlm::cli::Result result = vlm::cli::Parse(
        app, {argv + 1, argv + argc},
        {.unknown = [](const std::string& word) { return "unknown option " + word; },
         .needsValue = [](const std::string& flag) { return flag + " needs a value"; }});
    if (!result.ok()) {
        std::fprintf(stderr, "relay-bench: %s\n", result.error.c_str());
        return std::nullopt;
    }
    if (o.servers.empty())
        for (const ServerKind& k : ServerKinds())
            // At rest the UDP mode differs by one more socket per player, which thousands of
            // players may not get under the generator's descriptor limit: asked for by name only.
            if (o.idle == 0 || k.name != "vlm-udp") o.servers.push_back(k.name);
    return o;
}

// The file the preloaded counter counts a server's heap allocations into.
class AllocationCountFile {
  public:
    AllocationCountFile() {
        char pattern[] = "/tmp/relay-bench-allocations-XXXXXX";
        fd_ = mkstemp(pattern);
        if (fd_ >= 0) path_ = pattern;
    }
    ~AllocationCountFile() {
        if (fd_ < 0) return;
        close(fd_);
        unlink(path_.c_str());
    }
    AllocationCountFile(const AllocationCountFile&) = delete;
    AllocationCountFile& operator=(const AllocationCountFile&) = delete;
    // What the child's environment needs for the counter to be loaded and to count here.
    std::vector<std::string> Environment() const {
        if (fd_ < 0) return {};
        return {"LD_PRELOAD=" + ProgramFolder() + "/libbench-allocation-counter.so",
                "VLM_ALLOCATION_COUNT_FILE=" + path_};
    }
    uint64_t Read() const {
        uint64_t count = 0;
        if (fd_ < 0 || pread(fd_, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) return 0;
        return count;
    }

  private:
    int fd_ = -1;
    std::string path_;
};

Measurement RunOnce(const ServerKind& kind, const Options& o, double rate) {
    Workload w = o.workload;
    w.rate = rate;
    w.port = FreePort();
    Measurement m;
    std::optional<AllocationCountFile> counter;
    if (o.countAllocations) counter.emplace();
    ChildProcess server(kind.command(ProgramFolder(), w.port), o.cpus,
                        counter ? counter->Environment() : std::vector<std::string>{});
    if (!kind.WaitReady(w.port) || !server.running()) {
        m.load.error = "server did not start";
        return m;
    }
    SteadyWindow window;
    if (counter) {
        uint64_t first = 0;
        std::chrono::steady_clock::time_point begun;
        window.begins = [&] {
            first = counter->Read();
            begun = std::chrono::steady_clock::now();
        };
        window.ends = [&] {
            m.allocations = counter->Read() - first;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            m.steadyCalls = seconds * w.clients * w.rate;
        };
    }
    const ProcessSample before = SampleProcess(server.pid());
    const auto wallStart = std::chrono::steady_clock::now();
    m.load = RunLoad(w, kind.transport, kind.probe, window);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const ProcessSample after = SampleProcess(server.pid());
    m.serverCpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall;
    m.generatorCpuPercent = 100.0 * m.load.generatorCpuSeconds / wall;
    m.peakRssKb = after.peakRssKb;
    const double expected = static_cast<double>(m.load.sent) * (w.room - 1);
    m.deliveredFraction = expected > 0 ? static_cast<double>(m.load.received) / expected : 0;
    return m;
}

template <typename F>
double Median(std::vector<Measurement>& runs, F field) {
    std::vector<double> v;
    for (Measurement& m : runs) v.push_back(field(m));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    std::string name;
    double connected, offered, delivered, fraction, p50, p99, p999, max, serverCpu, rssMb, generatorCpu;
    double pingAnswered, pingP50, pingP99, pingMax;
    double allocationsPerCall;
};

Row Summarise(const std::string& name, std::vector<Measurement>& runs) {
    Row r{name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    r.connected = Median(runs, [](Measurement& m) { return double(m.load.connected); });
    r.offered = Median(runs, [](Measurement& m) { return m.load.offeredPerSecond(); });
    r.delivered = Median(runs, [](Measurement& m) { return m.load.deliveredPerSecond(); });
    r.fraction = Median(runs, [](Measurement& m) { return m.deliveredFraction; });
    r.p50 = Median(runs, [](Measurement& m) { return double(m.load.latency.Quantile(0.5)); });
    r.p99 = Median(runs, [](Measurement& m) { return double(m.load.latency.Quantile(0.99)); });
    r.p999 = Median(runs, [](Measurement& m) { return double(m.load.latency.Quantile(0.999)); });
    r.max = Median(runs, [](Measurement& m) { return double(m.load.latency.max()); });
    r.serverCpu = Median(runs, [](Measurement& m) { return m.serverCpuPercent; });
    r.rssMb = Median(runs, [](Measurement& m) { return m.peakRssKb / 1024.0; });
    r.generatorCpu = Median(runs, [](Measurement& m) { return m.generatorCpuPercent; });
    r.pingAnswered = Median(runs, [](Measurement& m) { return m.load.ping.answeredFraction(); });
    r.pingP50 = Median(runs, [](Measurement& m) { return double(m.load.ping.rtt().Quantile(0.5)); });
    r.pingP99 = Median(runs, [](Measurement& m) { return double(m.load.ping.rtt().Quantile(0.99)); });
    r.pingMax = Median(runs, [](Measurement& m) { return double(m.load.ping.rtt().max()); });
    r.allocationsPerCall = Median(runs, [](Measurement& m) {
        return m.steadyCalls > 0 ? static_cast<double>(m.allocations) / m.steadyCalls : 0;
    });
    return r;
}

constexpr const char* kBaselines[] = {"lean", "enet"};

void PrintTable(const std::vector<Row>& rows) {
    std::printf("%-10s %9s %12s %12s %9s %9s %9s %9s %9s %8s %9s %8s %8s %10s %10s %10s\n", "server", "clients",
                "offered/s", "delivered/s", "fraction", "p50 us", "p99 us", "p99.9 us", "max us", "cpu %", "rss MB",
                "gen cpu%", "ping ok", "ping p50us", "ping p99us", "ping maxus");
    for (const Row& r : rows)
        std::printf("%-10s %9.0f %12.0f %12.0f %9.3f %9.0f %9.0f %9.0f %9.0f %8.1f %9.1f %8.1f %8.3f %10.0f %10.0f %10.0f\n",
                    r.name.c_str(), r.connected, r.offered, r.delivered, r.fraction, r.p50, r.p99, r.p999, r.max,
                    r.serverCpu, r.rssMb, r.generatorCpu, r.pingAnswered, r.pingP50, r.pingP99, r.pingMax);
    // Each server against the lean relay (what the protocol allows) and against ENet.
    for (const char* baselineName : kBaselines) {
        const auto baseline =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == baselineName; });
        if (baseline == rows.end()) continue;
        for (const Row& r : rows) {
            if (&r == &*baseline) continue;
            std::printf("%s/%s: delivered %.2fx, p99 %.3gx, cpu %.2fx, ping p99 %.3gx\n", r.name.c_str(),
                        baselineName, baseline->delivered > 0 ? r.delivered / baseline->delivered : 0,
                        baseline->p99 > 0 ? r.p99 / baseline->p99 : 0,
                        baseline->serverCpu > 0 ? r.serverCpu / baseline->serverCpu : 0,
                        baseline->pingP99 > 0 ? r.pingP99 / baseline->pingP99 : 0);
        }
    }
}

// Raises the rate until fewer than 95% of the calls arrive or p99 passes 20 ms; the last rate
// that held gives the saturation throughput.
void Sweep(const Options& o, const std::vector<const ServerKind*>& kinds) {
    std::printf("\nsaturation (delivered >= 95%%, p99 <= 20 ms)\n");
    std::map<std::string, double> saturation;
    for (const ServerKind* kind : kinds) {
        double best = 0;
        for (double rate = o.workload.rate; rate < 1e7; rate *= 1.5) {
            std::vector<Measurement> runs;
            for (int i = 0; i < o.runs; ++i) runs.push_back(RunOnce(*kind, o, rate));
            const Row r = Summarise(kind->name, runs);
            std::printf("  %-8s rate %8.0f/client: delivered %10.0f/s fraction %.3f p99 %6.0f us\n",
                        kind->name.c_str(), rate, r.delivered, r.fraction, r.p99);
            if (r.fraction < 0.95 || r.p99 > 20000) break;
            best = r.delivered;
        }
        saturation[kind->name] = best;
        std::printf("  %-8s saturation %.0f delivered calls/s\n", kind->name.c_str(), best);
    }
    for (const char* baselineName : kBaselines) {
        if (!saturation.count(baselineName) || saturation[baselineName] <= 0) continue;
        for (auto& [name, value] : saturation)
            if (name != baselineName)
                std::printf("%s/%s saturation: %.2fx\n", name.c_str(), baselineName, value / saturation[baselineName]);
    }
}

}  // namespace
}  // namespace VlmBench

int main(int argc, char** argv) {
    using namespace VlmBench;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        }
    }
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        Usage(stderr);
        return vlm::cli::kUsageStatus;
    }
    std::vector<const ServerKind*> kinds;
    for (const std::string& name : options->servers) {
        const ServerKind* kind = FindServerKind(name);
        if (!kind) {
            std::fprintf(stderr, "relay-bench: unknown server '%s'\n", name.c_str());
            return 2;
        }
        kinds.push_back(kind);
    }
    const Workload& w = options->workload;
    if (options->lateJoin) {
        const ServerKind* vlm = FindServerKind("vlm-tcp");
        std::printf("late join: 10000 remembered calls, 1000 objects, %d runs\n", options->runs);
        std::vector<double> times;
        for (int i = 0; i < options->runs; ++i) {
            const LateJoinResult r = RunLateJoin(*vlm, 10000, 1000, options->cpus);
            if (!r.error.empty()) {
                std::fprintf(stderr, "relay-bench: late join: %s\n", r.error.c_str());
                continue;
            }
            std::printf("  join answered after %.2f ms (%.0f bytes of replay)\n", r.joinMs, r.burstBytes);
            times.push_back(r.joinMs);
        }
        std::sort(times.begin(), times.end());
        if (!times.empty()) std::printf("median %.2f ms\n", times[times.size() / 2]);
        return times.empty() ? 1 : 0;
    }
    if (options->idle > 0) {
        Workload idle = w;
        idle.clients = options->idle;
        std::printf("idle: %d players in rooms of %d, %.1f s at rest, %d runs\n", idle.clients, idle.room,
                    w.seconds, options->runs);
        std::printf("%-10s %9s %14s %12s\n", "server", "players", "rss KB/player", "idle cpu %");
        for (int i = 0; i < options->runs; ++i)
            for (const ServerKind* kind : kinds) {
                const IdleResult r = RunIdle(*kind, idle, w.seconds, options->cpus);
                if (!r.error.empty()) std::fprintf(stderr, "relay-bench: %s: %s\n", kind->name.c_str(), r.error.c_str());
                std::printf("%-10s %9d %14.1f %12.2f\n", kind->name.c_str(), r.connected, r.rssKbPerPlayer,
                            r.idleCpuPercent);
            }
        return 0;
    }
    std::printf("workload: %d clients, rooms of %d, %.0f calls/s each, %.1f s, %d generator threads, %d runs%s%s\n",
                w.clients, w.room, w.rate, w.seconds, w.threads, options->runs,
                options->cpus.empty() ? "" : ", servers on cpus ", options->cpus.c_str());
    std::map<std::string, std::vector<Measurement>> runs;
    for (int i = 0; i < options->runs; ++i)
        for (const ServerKind* kind : kinds) {
            Measurement m = RunOnce(*kind, *options, w.rate);
            if (!m.load.error.empty())
                std::fprintf(stderr, "relay-bench: %s: %s\n", kind->name.c_str(), m.load.error.c_str());
            runs[kind->name].push_back(std::move(m));
        }
    std::vector<Row> rows;
    for (const ServerKind* kind : kinds) rows.push_back(Summarise(kind->name, runs[kind->name]));
    PrintTable(rows);
    if (options->countAllocations) {
        std::printf("heap allocations per relayed call in the steady state (every thread of the server):\n");
        for (const Row& r : rows) {
            std::printf("  %-8s %.4f (runs:", r.name.c_str(), r.allocationsPerCall);
            for (const Measurement& m : runs[r.name])
                std::printf(" %llu in %.0f calls", static_cast<unsigned long long>(m.allocations), m.steadyCalls);
            std::printf(")\n");
        }
    }
    if (options->sweep) Sweep(*options, kinds);
    return 0;
}
