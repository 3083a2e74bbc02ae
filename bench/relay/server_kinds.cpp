#include "bench/relay/server_kinds.h"

#include <chrono>
#include <thread>

#ifdef VLM_BENCH_ENET
#include "bench/relay/enet_load.h"
#endif

namespace VlmBench {

const std::vector<ServerKind>& ServerKinds() {
    static const std::vector<ServerKind> kinds = [] {
        std::vector<ServerKind> k;
#ifdef VLM_BENCH_ENET
        k.push_back({"enet",
                     [](const std::string& folder, int port) {
                         return std::vector<std::string>{folder + "/bench-enet-relay", "--port", std::to_string(port)};
                     },
                     MakeEnetTransport,
                     [](int) {
                         // UDP has nothing to probe; the clients' connect retries cover a slow start.
                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                         return true;
                     }});
#endif
        return k;
    }();
    return kinds;
}

const ServerKind* FindServerKind(const std::string& name) {
    for (const ServerKind& k : ServerKinds())
        if (k.name == name) return &k;
    return nullptr;
}

}  // namespace VlmBench
