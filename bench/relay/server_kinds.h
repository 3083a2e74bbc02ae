// The servers the relay benchmark can drive: how to start each and how its clients talk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/relay/load.h"
#include "bench/relay/ping_probe.h"

namespace VlmBench {

struct ServerKind {
    std::string name;
    // The server's command line, given the folder of the benchmark's programs and the port.
    std::function<std::vector<std::string>(const std::string& folder, int port)> command;
    TransportFactory transport;
    // Waits until the server accepts clients (at most a few seconds).
    std::function<bool(int port)> WaitReady;
    ProbeFactory probe;
};

const std::vector<ServerKind>& ServerKinds();
const ServerKind* FindServerKind(const std::string& name);

}  // namespace VlmBench
