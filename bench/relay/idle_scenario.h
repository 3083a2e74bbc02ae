// The idle scenario: many identified players in rooms who send nothing, to show what a
// connection costs the server at rest (resident memory per player, CPU of an idle loop).
#pragma once

#include <string>

#include "bench/relay/server_kinds.h"

namespace VlmBench {

struct IdleResult {
    int connected = 0;
    double rssKbPerPlayer = 0;  // resident growth from the empty server, per player
    double idleCpuPercent = 0;  // of one core, while the players sit idle
    std::string error;
};

IdleResult RunIdle(const ServerKind& kind, const Workload& workload, double idleSeconds,
                   const std::string& cpus);

}  // namespace VlmBench
