// The late-joiner scenario: a channel holding many remembered calls and created objects, and
// the time a newcomer waits for the answer to its join, which arrives behind the whole replay.
#pragma once

#include <string>

#include "bench/relay/server_kinds.h"

namespace VlmBench {

struct LateJoinResult {
    double joinMs = 0;      // RequestJoinChannel sent until ResponseJoinChannel read
    double burstBytes = 0;  // bytes received in between
    std::string error;
};

LateJoinResult RunLateJoin(const ServerKind& vlm, int savedCalls, int objects, const std::string& cpus);

}  // namespace VlmBench
