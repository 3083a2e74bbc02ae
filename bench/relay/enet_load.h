// The relay workload's clients over ENet, for the ENet baseline relay.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/relay/load.h"
#include "bench/relay/ping_probe.h"

namespace VlmBench {

// A peer that connects with this room number is the ping probe: the relay sends each of its
// packets back to it instead of relaying them.
constexpr uint32_t kEnetProbeRoom = 0xFFFFFFFF;

std::unique_ptr<LoadTransport> MakeEnetTransport(const Workload& workload, int first, int count);
// The probe's ping is a small reliable packet that the relay's loop echoes, the nearest match
// to a request the game server answers from its loop.
std::unique_ptr<PingProbe> MakeEnetPingProbe(const Workload& workload);

}  // namespace VlmBench
