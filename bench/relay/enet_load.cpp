/*
 * Runs the relay workload's clients, and a separate ping probe, on ENet. A transport owns one ENet
 * host whose peers are its clients, so a single Poll serves all of them. ConnectAll has to succeed
 * before Send, because the peers it stores are what Send indexes. The probe follows the same order
 * of connect, send and poll with a single peer, and is told apart by the room number it connects
 * with.
 */
#include "bench/relay/enet_load.h"

#include <enet/enet.h>

#include <mutex>
#include <vector>

namespace VlmBench {
namespace {

// Transports can be constructed on several threads at once, so call_once makes sure the library is
// set up a single time and is ready before a host is created.
void InitializeEnet() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

class EnetTransport : public LoadTransport {
public:
    EnetTransport(const Workload& w, int first, int count) : w_(w), first_(first) {
        InitializeEnet();
        host_ = enet_host_create(nullptr, static_cast<size_t>(count), 1, 0, 0);
        peers_.resize(static_cast<size_t>(count), nullptr);
    }
    ~EnetTransport() override {
        if (host_) enet_host_destroy(host_);
    }

    // The early failures return before `connected` is written, so callers should set it to zero
    // first. After a timeout it holds the number of peers that did connect.
    bool ConnectAll(int& connected) override {
        if (!host_) return false;
        ENetAddress address{};
        enet_address_set_host(&address, w_.host.c_str());
        address.port = static_cast<enet_uint16>(w_.port);
        for (size_t c = 0; c < peers_.size(); ++c) {
            // Rooms are numbered over the whole workload, not per transport: with first_ 20 and
            // rooms of 10, local client 5 is client 25 and joins room 2. A room split between two
            // transports therefore still gets one number.
            const auto room = static_cast<enet_uint32>((first_ + static_cast<int>(c)) / w_.room);
            peers_[c] = enet_host_connect(host_, &address, 1, room);
            if (!peers_[c]) return false;
        }
        connected = 0;
        const uint64_t deadline = NowNs() + 10'000'000'000ULL;
        ENetEvent event;
        while (connected < static_cast<int>(peers_.size()) && NowNs() < deadline) {
            if (enet_host_service(host_, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) ++connected;
        }
        return connected == static_cast<int>(peers_.size());
    }

    // ENet copies the bytes into the packet, so the caller may reuse `call` at once. The packet is
    // only queued here and goes out with the next Flush or Poll.
    void Send(int client, std::span<const uint8_t> call) override {
        ENetPacket* packet = enet_packet_create(call.data(), call.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peers_[static_cast<size_t>(client)], 0, packet);
    }

    int Poll(int timeoutMs, const std::function<void(std::span<const uint8_t>)>& onCall) override {
        int calls = 0;
        ENetEvent event;
        // The timeout applies to the first event alone; the loop below then drains the events
        // already queued without waiting again.
        if (enet_host_service(host_, &event, static_cast<enet_uint32>(timeoutMs)) <= 0) return 0;
        do {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // The span points into the packet, which is destroyed right after the callback, so
                // onCall must copy what it wants to keep.
                onCall({event.packet->data, event.packet->dataLength});
                enet_packet_destroy(event.packet);
                ++calls;
            }
        } while (enet_host_check_events(host_, &event) > 0);
        return calls;
    }

    void Flush() override { enet_host_flush(host_); }

private:
    Workload w_;
    int first_;
    ENetHost* host_ = nullptr;
    std::vector<ENetPeer*> peers_;
};

class EnetPingProbe : public PingProbe {
public:
    explicit EnetPingProbe(const Workload& w) : w_(w) {
        InitializeEnet();
        host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    }
    ~EnetPingProbe() override {
        if (host_) enet_host_destroy(host_);
    }

    bool Connect() override {
        if (!host_) return false;
        ENetAddress address{};
        enet_address_set_host(&address, w_.host.c_str());
        address.port = static_cast<enet_uint16>(w_.port);
        peer_ = enet_host_connect(host_, &address, 1, kEnetProbeRoom);
        ENetEvent event;
        // At most 500 waits of 10 ms each, so an absent relay costs about 5 seconds before this
        // returns false.
        for (int i = 0; peer_ && i < 500; ++i)
            if (enet_host_service(host_, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) return true;
        return false;
    }

    void SendPing() override {
        const uint8_t ping[8] = {};
        enet_peer_send(peer_, 0, enet_packet_create(ping, sizeof ping, ENET_PACKET_FLAG_RELIABLE));
        // Flushing sends the ping now; otherwise it would sit in the queue until the next Poll and
        // distort the round trip.
        enet_host_flush(host_);
    }

    int Poll(int timeoutMs) override {
        int answers = 0;
        ENetEvent event;
        if (enet_host_service(host_, &event, static_cast<enet_uint32>(timeoutMs)) <= 0) return 0;
        do {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                ++answers;
            }
        } while (enet_host_check_events(host_, &event) > 0);
        return answers;
    }

private:
    Workload w_;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

}  // namespace

std::unique_ptr<PingProbe> MakeEnetPingProbe(const Workload& workload) {
    return std::make_unique<EnetPingProbe>(workload);
}

std::unique_ptr<LoadTransport> MakeEnetTransport(const Workload& workload, int first, int count) {
    return std::make_unique<EnetTransport>(workload, first, count);
}

}  // namespace VlmBench
