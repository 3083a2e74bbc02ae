#include "bench/relay/vlm_load.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/relay/vlm_frames.h"
#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/msg_forward.h"

namespace VlmBench {
namespace {

using namespace VlmNET;

constexpr size_t kReadChunk = 64 * 1024;
// epoll tags a UDP socket's events with this bit beside the client's index.
constexpr uint64_t kUdpTag = 1ULL << 32;
constexpr unsigned kDatagramBatch = 64;
constexpr size_t kMaxDatagram = 2048;  // the server sends nothing over 1 KiB by UDP

// One client: a TCP connection that speaks the game protocol just far enough for the relay
// workload (identify, join, forward), without the client library's per-frame machinery, and
// in the UDP mode its UDP socket.
struct Connection {
    int fd = -1;
    int udp = -1;              // connected to the server's UDP endpoint once it is known
    bool activationSent = false;
    bool udpUsable = false;    // a datagram came after the activation
    uint64_t activatedNs = 0;  // when the activation datagram last went out
    int32_t playerID = 0;
    int32_t channelID = 0;
    bool identified = false;
    bool joined = false;
    std::vector<uint8_t> in;   // bytes received and not yet cut into frames
    std::vector<uint8_t> out;  // bytes the socket did not take yet
    std::vector<uint8_t> call;  // this client's ForwardToOthers frame; its last 32 bytes are the stamp
};

class VlmTransport : public LoadTransport {
public:
    VlmTransport(const Workload& w, int first, int count, bool udp)
        : w_(w), first_(first), udp_(udp), clients_(static_cast<size_t>(count)) {
        epoll_ = epoll_create1(0);
    }
    ~VlmTransport() override {
        for (Connection& c : clients_) {
            if (c.fd >= 0) close(c.fd);
            if (c.udp >= 0) close(c.udp);
        }
        if (epoll_ >= 0) close(epoll_);
    }

    bool ConnectAll(int& connected) override {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(w_.port));
        inet_pton(AF_INET, w_.host.c_str(), &address.sin_addr);
        for (size_t i = 0; i < clients_.size(); ++i) {
            // Few handshakes at a time, so that a burst of connects never overflows the
            // server's accept backlog (a dropped SYN costs a second of retransmission).
            for (int wait = 0; wait < 1000 && Unidentified() >= ConnectWindow(); ++wait)
                Poll(1, [](std::span<const uint8_t>) {});
            Connection& c = clients_[i];
            c.fd = socket(AF_INET, SOCK_STREAM, 0);
            if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
            const int one = 1;
            setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
            if (udp_ && !OpenUdp(c, i)) return false;
            Msg::RequestID hello;
            hello.name = "load" + std::to_string(first_ + static_cast<int>(i));
            Write(c, Frame(hello));
        }
        // Identification, then the join of each client's room.
        const uint64_t deadline = NowNs() + 10'000'000'000ULL + clients_.size() * 3'000'000ULL;
        connected = 0;
        while (connected < static_cast<int>(clients_.size()) && NowNs() < deadline) {
            Poll(5, [](std::span<const uint8_t>) {});
            connected = 0;
            for (Connection& c : clients_) {
                // A lost activation datagram is sent again.
                if (c.activationSent && !c.udpUsable && NowNs() - c.activatedNs > 100'000'000ULL) SendActivation(c);
                connected += c.joined && (!udp_ || c.udpUsable) ? 1 : 0;
            }
        }
        return connected == static_cast<int>(clients_.size());
    }

    void Send(int client, std::span<const uint8_t> stamp) override {
        Connection& c = clients_[static_cast<size_t>(client)];
        std::memcpy(c.call.data() + c.call.size() - stamp.size(), stamp.data(), stamp.size());
        // A datagram the socket cannot take now is lost, as on any network.
        if (udp_) send(c.udp, c.call.data(), c.call.size(), MSG_DONTWAIT);
        else Write(c, c.call);
    }

    int Poll(int timeoutMs, const std::function<void(std::span<const uint8_t>)>& onCall) override {
        epoll_event events[64];
        const int n = epoll_wait(epoll_, events, 64, timeoutMs);
        int calls = 0;
        for (int e = 0; e < n; ++e) {
            if (events[e].data.u64 & kUdpTag) {
                calls += ReadUdp(clients_[events[e].data.u64 & ~kUdpTag], onCall);
                continue;
            }
            Connection& c = clients_[events[e].data.u64];
            if (events[e].events & EPOLLOUT) Write(c, {});
            if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) calls += Read(c, onCall);
        }
        return calls;
    }

private:
    // The server refuses more than 16 unidentified connections from one address, and every
    // generator thread connects from 127.0.0.1: the threads share 12 handshakes in flight.
    int ConnectWindow() const { return std::max(1, 12 / std::max(1, w_.threads)); }

    bool OpenUdp(Connection& c, size_t index) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, w_.host.c_str(), &local.sin_addr);
        c.udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (c.udp < 0 || bind(c.udp, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = index | kUdpTag;
        return epoll_ctl(epoll_, EPOLL_CTL_ADD, c.udp, &ev) == 0;
    }

    uint16_t UdpPort(const Connection& c) const {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        getsockname(c.udp, reinterpret_cast<sockaddr*>(&local), &size);
        return ntohs(local.sin_port);
    }

    // The server tells its UDP port; the client's first datagram names the player, so that the
    // server binds this socket's endpoint to it and from then on knows its datagrams.
    void StartUdp(Connection& c, uint16_t serverPort) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(serverPort);
        inet_pton(AF_INET, w_.host.c_str(), &server.sin_addr);
        if (connect(c.udp, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) return;
        SendActivation(c);
    }

    void SendActivation(Connection& c) {
        Msg::RequestActivateUDP activate;
        activate.playerID = c.playerID;
        const std::vector<uint8_t> frame = Frame(activate);
        send(c.udp, frame.data(), frame.size(), MSG_DONTWAIT);
        c.activationSent = true;
        c.activatedNs = NowNs();
    }

    int ReadUdp(Connection& c, const std::function<void(std::span<const uint8_t>)>& onCall) {
        // One batch per event: the socket stays readable and the next Poll takes the rest.
        static thread_local std::vector<uint8_t> storage(kDatagramBatch * kMaxDatagram);
        mmsghdr messages[kDatagramBatch] = {};
        iovec parts[kDatagramBatch];
        for (unsigned i = 0; i < kDatagramBatch; ++i) {
            parts[i] = {storage.data() + i * kMaxDatagram, kMaxDatagram};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = recvmmsg(c.udp, messages, kDatagramBatch, MSG_DONTWAIT, nullptr);
        int calls = 0;
        for (int i = 0; i < n; ++i) {
            if (c.activationSent) c.udpUsable = true;
            // Each datagram is one whole frame.
            const std::span<const uint8_t> datagram(storage.data() + static_cast<size_t>(i) * kMaxDatagram,
                                                    messages[i].msg_len);
            CutFrames(datagram, [&](std::span<const uint8_t> frame) { calls += Handle(c, frame, onCall); });
        }
        return calls;
    }

    int Unidentified() const {
        int n = 0;
        for (const Connection& c : clients_) n += c.fd >= 0 && !c.identified ? 1 : 0;
        return n;
    }

    void Write(Connection& c, std::span<const uint8_t> bytes) {
        if (!c.out.empty()) {
            c.out.insert(c.out.end(), bytes.begin(), bytes.end());
            bytes = c.out;
        }
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t k = send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (k <= 0) break;
            sent += static_cast<size_t>(k);
        }
        std::vector<uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(sent), bytes.end());
        const bool waiting = !c.out.empty();
        c.out = std::move(rest);
        if (waiting != !c.out.empty()) {
            epoll_event ev{};
            ev.events = EPOLLIN | (c.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
            ev.data.u64 = static_cast<uint64_t>(&c - clients_.data());
            epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
        }
    }

    int Read(Connection& c, const std::function<void(std::span<const uint8_t>)>& onCall) {
        int calls = 0;
        for (;;) {
            const size_t had = c.in.size();
            c.in.resize(had + kReadChunk);
            const ssize_t k = recv(c.fd, c.in.data() + had, kReadChunk, 0);
            c.in.resize(had + (k > 0 ? static_cast<size_t>(k) : 0));
            if (k <= 0) break;
        }
        const size_t at = CutFrames(c.in, [&](std::span<const uint8_t> frame) { calls += Handle(c, frame, onCall); });
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
        return calls;
    }

    // `frame` starts at the identifier.
    int Handle(Connection& c, std::span<const uint8_t> frame, const std::function<void(std::span<const uint8_t>)>& onCall) {
        const auto id = static_cast<Packet>(frame[0]);
        if (id == Packet::ForwardToOthers && frame.size() >= kCallBytes) {
            onCall(frame.subspan(frame.size() - kCallBytes));
            return 1;
        }
        if (id != Packet::ResponseID && id != Packet::ResponseJoinChannel && id != Packet::ResponseSetUDP) return 0;
        BufferRef copy = BufferRef::Create();
        copy->BeginWriting(false).WriteBytes(frame);
        BinaryReader& reader = copy->BeginReading(1);
        if (id == Packet::ResponseID && !c.identified) {
            Msg::ResponseID answer;
            answer.ReadFrom(reader);
            c.identified = answer.version != 0;
            c.playerID = answer.playerID;
            // As the game does: the server writes to this player without waiting to coalesce.
            Msg::RequestNoDelay noDelay;
            noDelay.enabled = true;
            Write(c, Frame(noDelay));
            if (udp_) Write(c, Frame(Msg::RequestSetUDP{UdpPort(c)}));
            Msg::RequestJoinChannel join;
            join.channelID = (first_ + static_cast<int>(&c - clients_.data())) / w_.room + 1;
            join.playerLimit = static_cast<uint16_t>(w_.room);
            c.channelID = join.channelID;
            Write(c, Frame(join));
        } else if (id == Packet::ResponseSetUDP) {
            const auto answer = Msg::ReadMessage<Msg::ResponseSetUDP>(reader);
            if (udp_ && answer && answer->port != 0 && !c.activationSent) StartUdp(c, answer->port);
        } else if (id == Packet::ResponseJoinChannel) {
            Msg::ResponseJoinChannel answer;
            answer.ReadFrom(reader);
            if (answer.success) {
                c.joined = true;
                Msg::ForwardCall call;
                call.packet = Packet::ForwardToOthers;
                call.senderID = c.playerID;
                call.channelID = c.channelID;
                call.rfc = Msg::RfcId::Of(1, 1);
                call.arguments.values.push_back(Value(Bytes(kCallBytes, 0)));
                BufferRef b = BufferRef::Create();
                call.WriteTo(b->BeginPacket(Packet::ForwardToOthers));
                b->EndPacket();
                c.call = FrameOf(*b);
            }
        }
        return 0;
    }

    Workload w_;
    int first_;
    bool udp_;
    int epoll_ = -1;
    std::vector<Connection> clients_;
};

}  // namespace

std::unique_ptr<LoadTransport> MakeVlmTransport(const Workload& workload, int first, int count) {
    return std::make_unique<VlmTransport>(workload, first, count, false);
}

std::unique_ptr<LoadTransport> MakeVlmUdpTransport(const Workload& workload, int first, int count) {
    return std::make_unique<VlmTransport>(workload, first, count, true);
}

}  // namespace VlmBench
