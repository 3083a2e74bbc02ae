#include "bench/relay/vlm_load.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/msg_forward.h"

namespace VlmBench {
namespace {

using namespace VlmNET;

constexpr size_t kReadChunk = 64 * 1024;

std::vector<uint8_t> FrameOf(Buffer& b) {
    return {b.data().begin(), b.data().end()};
}

template <typename M>
std::vector<uint8_t> Frame(const M& m) {
    BufferRef b = Msg::MakePacket(m);
    return FrameOf(*b);
}

// One client: a TCP connection that speaks the game protocol just far enough for the relay
// workload (identify, join, forward), without the client library's per-frame machinery.
struct Connection {
    int fd = -1;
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
    VlmTransport(const Workload& w, int first, int count) : w_(w), first_(first), clients_(static_cast<size_t>(count)) {
        epoll_ = epoll_create1(0);
    }
    ~VlmTransport() override {
        for (Connection& c : clients_)
            if (c.fd >= 0) close(c.fd);
        if (epoll_ >= 0) close(epoll_);
    }

    bool ConnectAll(int& connected) override {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(w_.port));
        inet_pton(AF_INET, w_.host.c_str(), &address.sin_addr);
        for (size_t i = 0; i < clients_.size(); ++i) {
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
            Msg::RequestID hello;
            hello.name = "load" + std::to_string(first_ + static_cast<int>(i));
            Write(c, Frame(hello));
        }
        // Identification, then the join of each client's room.
        const uint64_t deadline = NowNs() + 10'000'000'000ULL;
        connected = 0;
        while (connected < static_cast<int>(clients_.size()) && NowNs() < deadline) {
            Poll(5, [](std::span<const uint8_t>) {});
            connected = 0;
            for (const Connection& c : clients_) connected += c.joined ? 1 : 0;
        }
        return connected == static_cast<int>(clients_.size());
    }

    void Send(int client, std::span<const uint8_t> stamp) override {
        Connection& c = clients_[static_cast<size_t>(client)];
        std::memcpy(c.call.data() + c.call.size() - stamp.size(), stamp.data(), stamp.size());
        Write(c, c.call);
    }

    int Poll(int timeoutMs, const std::function<void(std::span<const uint8_t>)>& onCall) override {
        epoll_event events[64];
        const int n = epoll_wait(epoll_, events, 64, timeoutMs);
        int calls = 0;
        for (int e = 0; e < n; ++e) {
            Connection& c = clients_[events[e].data.u64];
            if (events[e].events & EPOLLOUT) Write(c, {});
            if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) calls += Read(c, onCall);
        }
        return calls;
    }

private:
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
        size_t at = 0;
        while (c.in.size() - at >= 5) {
            int32_t length;
            std::memcpy(&length, c.in.data() + at, 4);
            if (length < 1 || c.in.size() - at - 4 < static_cast<size_t>(length)) break;
            const std::span<const uint8_t> frame(c.in.data() + at + 4, static_cast<size_t>(length));
            calls += Handle(c, frame, onCall);
            at += 4 + static_cast<size_t>(length);
        }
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
        if (id != Packet::ResponseID && id != Packet::ResponseJoinChannel) return 0;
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
            Msg::RequestJoinChannel join;
            join.channelID = (first_ + static_cast<int>(&c - clients_.data())) / w_.room + 1;
            join.playerLimit = static_cast<uint16_t>(w_.room);
            c.channelID = join.channelID;
            Write(c, Frame(join));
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
    int epoll_ = -1;
    std::vector<Connection> clients_;
};

}  // namespace

std::unique_ptr<LoadTransport> MakeVlmTransport(const Workload& workload, int first, int count) {
    return std::make_unique<VlmTransport>(workload, first, count);
}

}  // namespace VlmBench
