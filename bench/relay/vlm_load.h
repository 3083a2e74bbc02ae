// The relay workload's clients over the game protocol (TCP), driven by epoll so that one
// generator thread carries many connections.
#pragma once

#include <memory>

#include "bench/relay/load.h"

namespace VlmBench {

std::unique_ptr<LoadTransport> MakeVlmTransport(const Workload& workload, int first, int count);

}  // namespace VlmBench
