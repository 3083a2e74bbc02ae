/*
 * Keeps one identified TCP connection on which pings are sent and their answers counted. Connect
 * must succeed first: it sends RequestID and runs Poll until the server's answer sets identified_.
 * Poll is the only reader, so handshake and ping answers take the same path through in_, where
 * CutFrames picks out the whole frames. Timing the pings is left to the caller.
 */
#include "bench/relay/vlm_ping_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench/relay/load.h"
#include "bench/relay/vlm_frames.h"

namespace VlmBench {
namespace {

using namespace VlmNET;

class VlmPingProbe : public PingProbe {
public:
    // The ping frame is built once here, so SendPing does no serialising while a round trip is
    // measured.
    explicit VlmPingProbe(const Workload& w) : w_(w), ping_(Frame(Msg::RequestPing{})) {}
    ~VlmPingProbe() override {
        if (fd_ >= 0) close(fd_);
    }

    bool Connect() override {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(w_.port));
        inet_pton(AF_INET, w_.host.c_str(), &address.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Set only after connect, which is thus still a blocking call that reports its result
        // directly.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        Msg::RequestID hello;
        hello.name = "ping-probe";
        Write(Frame(hello));
        // With a silent server this gives up after 500 waits of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && !identified_; ++i) Poll(10);
        if (!identified_) return false;
        // Answered at once, like the game's own pings.
        Msg::RequestNoDelay noDelay;
        noDelay.enabled = true;
        Write(Frame(noDelay));
        return true;
    }

    void SendPing() override { Write(ping_); }

    int Poll(int timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a poll error both count as no answers.
        if (poll(&p, 1, timeoutMs) <= 0) return 0;
        uint8_t chunk[4096];
        // What one ping answer and the handshake bring fits a few chunks; the rest waits.
        for (int i = 0; i < 16; ++i) {
            // At most 16 chunks of 4096 bytes, 64 KiB, are taken per call. Bytes left in the
            // socket make the next poll return at once.
            const ssize_t k = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (k <= 0) break;
            in_.insert(in_.end(), chunk, chunk + k);
        }
        int answers = 0;
        const size_t used = CutFrames(in_, [&](std::span<const uint8_t> frame) {
            const auto id = static_cast<Packet>(frame[0]);
            if (id == Packet::ResponsePing) ++answers;
            int32_t version = 0;
            // The version is the four bytes after the identifier, hence the minimum of 5. A
            // version of 0 leaves identified_ false, and Connect then fails once its waits run
            // out.
            if (id == Packet::ResponseID && frame.size() >= 5) std::memcpy(&version, frame.data() + 1, 4);
            if (version != 0) identified_ = true;
        });
        // An incomplete frame stays at the front until later bytes finish it: with 20 bytes held
        // and a first frame of 4 + 8, 12 go and 8 remain.
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
        return answers;
    }

private:
    // A probe's few bytes always fit the socket; a send that does not is a lost ping.
    void Write(const std::vector<uint8_t>& frame) { send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL); }

    Workload w_;
    std::vector<uint8_t> ping_;
    int fd_ = -1;
    bool identified_ = false;
    std::vector<uint8_t> in_;
};

}  // namespace

std::unique_ptr<PingProbe> MakeVlmPingProbe(const Workload& workload) {
    return std::make_unique<VlmPingProbe>(workload);
}

}  // namespace VlmBench
