/*
 * Holds the table of servers the relay benchmark can start and load, and finds a row by name. Each
 * row ties a command line to the client transport, the readiness wait and the ping probe that suit
 * it, so a caller can drive any kind without knowing its protocol. The table is built on first use
 * and then stays unchanged until the program ends.
 */
#include "bench/relay/server_kinds.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/relay/vlm_load.h"
#include "bench/relay/vlm_ping_probe.h"

#ifdef VLM_BENCH_ENET
#include "bench/relay/enet_load.h"
#endif

namespace VlmBench {

namespace {

// Up to 500 tries, 10 ms apart, give a server that refuses at once about 5 seconds to start. Each
// try needs a fresh socket, because one whose connect failed cannot be relied on for another.
bool AcceptsTcp(int port) {
    for (int i = 0; i < 500; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Saved worlds of benchmark runs go to a scratch folder, not the working directory.
std::string ScratchFolder() {
    // Made once per process, so every server started from here gets the same folder. mkdtemp
    // writes the chosen name over the X's, hence the writable array; if it fails, /tmp itself is
    // used.
    static const std::string folder = [] {
        char pattern[] = "/tmp/relay-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

const std::vector<ServerKind>& ServerKinds() {
    static const std::vector<ServerKind> kinds = [] {
        std::vector<ServerKind> k;
        k.push_back({"vlm-tcp",
                     [](const std::string& folder, int port) {
                         // The explicit UDP port 0 is the only difference from the vlm-udp command
                         // line.
                         return std::vector<std::string>{folder + "/vlm-server", "--port", std::to_string(port),
                                                         "--udp-port", "0", "--root", ScratchFolder()};
                     },
                     MakeVlmTransport, AcceptsTcp, MakeVlmPingProbe});
        // UDP on the same port number as TCP, the server's default.
        k.push_back({"vlm-udp",
                     [](const std::string& folder, int port) {
                         return std::vector<std::string>{folder + "/vlm-server", "--port", std::to_string(port),
                                                         "--root", ScratchFolder()};
                     },
                     MakeVlmUdpTransport, AcceptsTcp, MakeVlmPingProbe});
        // The same protocol by TCP, relayed by a server that does nothing else.
        k.push_back({"lean",
                     [](const std::string& folder, int port) {
                         return std::vector<std::string>{folder + "/bench-lean-relay", "--port", std::to_string(port)};
                     },
                     MakeVlmTransport, AcceptsTcp, MakeVlmPingProbe});
#ifdef VLM_BENCH_ENET
        // Without VLM_BENCH_ENET this row does not exist and a lookup of "enet" gives null.
        k.push_back({"enet",
                     [](const std::string& folder, int port) {
                         return std::vector<std::string>{folder + "/bench-enet-relay", "--port", std::to_string(port)};
                     },
                     MakeEnetTransport,
                     [](int) {
                         // UDP has nothing to probe; the clients' connect retries cover a slow start.
                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                         // True here means only that the wait is over, while in the TCP rows it
                         // means that a connection succeeded.
                         return true;
                     },
                     MakeEnetPingProbe});
#endif
        return k;
    }();
    return kinds;
}

// The match is exact. The pointer leads into the static table, so it stays valid and the caller
// does not own it; an unknown name gives null.
const ServerKind* FindServerKind(const std::string& name) {
    for (const ServerKind& k : ServerKinds())
        if (k.name == name) return &k;
    return nullptr;
}

}  // namespace VlmBench
