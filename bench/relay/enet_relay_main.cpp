// A small ENet room relay, the baseline of the relay benchmark: clients connect with their room
// number as connect data, and every packet a client sends is relayed reliably to the other
// members of its room. The ping probe's packets are sent back to it.
#include <enet/enet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/relay/enet_load.h"
#include "bench/relay/relay_port_option.h"

namespace {

// A signal handler may portably write only a flag of this type, so Stop does nothing else and the
// main loop polls it between service calls.
volatile std::sig_atomic_t stopping = 0;

void Stop(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<int> port =
        VlmBench::ParseRelayPort(argc, argv, "bench-enet-relay", "the relay-bench's ENet room relay", status);
    if (!port) return status;
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    if (enet_initialize() != 0) return 1;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(*port);
    // One channel suffices because everything is sent on channel 0, and the two zeros leave the
    // bandwidth unlimited in both directions.
    ENetHost* host = enet_host_create(&address, ENET_PROTOCOL_MAXIMUM_PEER_ID, 1, 0, 0);
    if (!host) {
        std::fprintf(stderr, "bench-enet-relay: cannot listen on port %d\n", *port);
        return 1;
    }
    std::unordered_map<enet_uint32, std::vector<ENetPeer*>> rooms;
    ENetEvent event;
    while (!stopping) {
        // Waits at most 1 ms, which also bounds how late a stop is noticed. The inner loop then
        // takes the events already queued; packets sent meanwhile go out at the next service call.
        if (enet_host_service(host, &event, 1) <= 0) continue;
        do {
            switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT:
                    // Stores the room plus one, so that room 0 differs from the null that marks a
                    // peer in no room. Room 7 is kept as 8 and read back as 7.
                    event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(event.data) + 1);
                    rooms[event.data].push_back(event.peer);
                    break;
                case ENET_EVENT_TYPE_RECEIVE: {
                    const auto room = static_cast<enet_uint32>(reinterpret_cast<uintptr_t>(event.peer->data) - 1);
                    if (room == VlmBench::kEnetProbeRoom) {
                        enet_peer_send(event.peer, 0, event.packet);
                    } else {
                        for (ENetPeer* other : rooms[room])
                            if (other != event.peer) enet_peer_send(other, 0, event.packet);
                    }
                    // Each successful send holds a reference to this same packet, and ENet frees
                    // it after the last one. With no reference, as when the sender is alone in its
                    // room, it must be freed here.
                    if (event.packet->referenceCount == 0) enet_packet_destroy(event.packet);
                    break;
                }
                case ENET_EVENT_TYPE_DISCONNECT: {
                    if (!event.peer->data) break;
                    const auto room = static_cast<enet_uint32>(reinterpret_cast<uintptr_t>(event.peer->data) - 1);
                    std::vector<ENetPeer*>& members = rooms[room];
                    std::erase(members, event.peer);
                    // ENet reuses peer structures for later connections, so neither the room's
                    // list nor this field may keep the old membership.
                    event.peer->data = nullptr;
                    break;
                }
                default:
                    break;
            }
        } while (enet_host_check_events(host, &event) > 0);
    }
    enet_host_destroy(host);
    enet_deinitialize();
    return 0;
}
