// practice-bench: what a headless practice match of eight fighters (seven bots and an
// autoplaying player) costs per second of match time: wall time, CPU time, heap allocations per
// frame and the process's peak memory. The baseline, measured in the same run and process, is
// the same match with two fighters (one bot and the player); the eight-fighter figures are also
// given as ratios to it. Each run is a fresh seeded match; the medians are printed.
//   practice-bench [--seconds N] [--runs N] [--map N]
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../heap_allocations.h"
#include "game/content_loader.h"
#include "shell/practice.h"

namespace {

using VlmTorvan::Content;

struct Sample {
    double wall = 0, cpu = 0;  // seconds per match second
    double allocsPerFrame = 0;
    int64_t frames = 0;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The process's peak resident memory so far, in MiB.
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

Sample RunOnce(const Content& content, int bots, int seconds, int map, uint64_t seed) {
    VlmTorvan::PracticeOptions options;
    options.map = map;
    options.bots = bots;
    options.seed = seed;
    options.autoplay = true;
    options.duration = seconds;
    const int64_t allocsBefore = bench::HeapAllocations();
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    const VlmTorvan::PracticeResult result = VlmTorvan::RunPractice(content, options);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    Sample s;
    s.frames = std::max<int64_t>(result.frames, 1);
    s.wall = wall / seconds;
    s.cpu = (CpuSeconds() - cpuBefore) / seconds;
    s.allocsPerFrame = static_cast<double>(bench::HeapAllocations() - allocsBefore) / static_cast<double>(s.frames);
    if (!result.finished) std::fprintf(stderr, "practice-bench: a match with %d bots did not end\n", bots);
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 120, runs = 3, map = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds") && value >= 10) seconds = value;
        else if (!std::strcmp(argv[i], "--runs") && value >= 1) runs = value;
        else if (!std::strcmp(argv[i], "--map") && value >= 0) map = value;
        else {
            std::fprintf(stderr, "usage: practice-bench [--seconds N>=10] [--runs N>=1] [--map N]\n");
            return 2;
        }
    }
    VlmTorvan::ContentLoad load = VlmTorvan::LoadContent(VLMTORVAN_SOURCE_DATA);
    if (!load.ok() || map >= static_cast<int>(load.content.maps.size())) {
        std::fprintf(stderr, "practice-bench: the content or the map is unusable\n");
        return 1;
    }
    struct Column {
        const char* name;
        int bots;
        std::vector<double> wall, cpu, allocs;
        int64_t frames = 0;
        double peak = 0;
    };
    Column columns[] = {{"2 fighters (baseline)", 1, {}, {}, {}}, {"8 fighters", 7, {}, {}, {}}};
    for (Column& c : columns) {
        for (int r = 0; r < runs; ++r) {
            const Sample s = RunOnce(load.content, c.bots, seconds, map, 1000 + static_cast<uint64_t>(r));
            c.wall.push_back(s.wall);
            c.cpu.push_back(s.cpu);
            c.allocs.push_back(s.allocsPerFrame);
            c.frames = s.frames;
        }
        c.peak = PeakMiB();
    }
    fmt::print("practice match on map {}, {} s of match time, {} runs each (medians)\n", map, seconds, runs);
    fmt::print("{:<22} {:>14} {:>14} {:>14} {:>10} {:>12}\n", "", "wall ms/match s", "CPU ms/match s",
               "allocs/frame", "frames", "peak MiB");
    for (const Column& c : columns)
        fmt::print("{:<22} {:>14.2f} {:>14.2f} {:>14.1f} {:>10} {:>12.1f}\n", c.name, Median(c.wall) * 1e3,
                   Median(c.cpu) * 1e3, Median(c.allocs), c.frames, c.peak);
    const Column& base = columns[0];
    const Column& full = columns[1];
    fmt::print("8 fighters vs baseline: wall {:.2f}x, CPU {:.2f}x, allocs/frame {:.2f}x\n",
               Median(full.wall) / Median(base.wall), Median(full.cpu) / Median(base.cpu),
               Median(full.allocs) / Median(base.allocs));
    return 0;
}
