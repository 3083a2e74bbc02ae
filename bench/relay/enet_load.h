// The relay workload's clients over ENet, for the ENet baseline relay.
#pragma once

#include <memory>

#include "bench/relay/load.h"

namespace VlmBench {

std::unique_ptr<LoadTransport> MakeEnetTransport(const Workload& workload, int first, int count);

}  // namespace VlmBench
