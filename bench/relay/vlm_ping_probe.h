// The ping probe over the game protocol: an identified player that sends RequestPing by TCP
// and waits for ResponsePing, as the game's client does every few seconds.
#pragma once

#include <memory>

#include "bench/relay/ping_probe.h"

namespace VlmBench {

std::unique_ptr<PingProbe> MakeVlmPingProbe(const Workload& workload);

}  // namespace VlmBench
