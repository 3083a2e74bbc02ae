// The relay workload's clients over the game protocol, driven by epoll so that one generator
// thread carries many connections. Over TCP every call goes by the connection; over UDP each
// client also opens a UDP socket, activates it as the game's client does, and sends its calls
// as datagrams, while everything else stays on TCP.
#pragma once

#include <memory>

#include "bench/relay/load.h"

namespace VlmBench {

std::unique_ptr<LoadTransport> MakeVlmTransport(const Workload& workload, int first, int count);
std::unique_ptr<LoadTransport> MakeVlmUdpTransport(const Workload& workload, int first, int count);

}  // namespace VlmBench
