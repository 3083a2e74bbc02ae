/*
 * Measures how long a player waits when joining a room that already holds many objects and
 * remembered calls. An owner client fills the room on a freshly started server and confirms with a
 * ping that its requests were handled. A second client then connects, identifies itself and joins,
 * and the time and bytes up to the join answer are recorded. Both use a small blocking client that
 * gathers outgoing frames in a buffer, sends them on Flush and parses incoming ones in WaitFor.
 */
#include "bench/relay/late_join.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench/relay/process_stats.h"
#include "net/wire/buffer.h"
#include "net/wire/messages.h"
#include "net/wire/msg_forward.h"

namespace VlmBench {
namespace {

using namespace VlmNET;

// A blocking game-protocol client, enough for the scenario: frames out, frames in.
class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A receive that stays silent for 10 seconds fails, so WaitFor returns false rather than
        // blocking forever.
        const timeval limit{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }

    template <typename M>
    void Queue(const M& message) {
        BufferRef b = Msg::MakePacket(message);
        out_.insert(out_.end(), b->data().begin(), b->data().end());
    }
    void QueueFrame(Buffer& b) { out_.insert(out_.end(), b.data().begin(), b.data().end()); }
    // A send may take only part of the buffer, so this loops until all of it is out. MSG_NOSIGNAL
    // turns a closed connection into an error return instead of a SIGPIPE that would end the
    // process.
    bool Flush() {
        size_t sent = 0;
        while (sent < out_.size()) {
            const ssize_t k = send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL);
            if (k <= 0) return false;
            sent += static_cast<size_t>(k);
        }
        out_.clear();
        return true;
    }
    // Reads frames until one with identifier `id` arrives; its payload lands in `payload`.
    bool WaitFor(Packet id, std::vector<uint8_t>* payload = nullptr) {
        for (int reads = 0; reads < 1'000'000; ++reads) {
            // The smallest frame is 5 bytes: a 4-byte length and the packet identifier. The length
            // counts the identifier but not itself, so a length of 9 means 13 bytes in the stream
            // and a payload of 8.
            while (in_.size() - at_ >= 5) {
                int32_t length;
                std::memcpy(&length, in_.data() + at_, 4);
                if (length < 1 || in_.size() - at_ - 4 < static_cast<size_t>(length)) break;
                const uint8_t* frame = in_.data() + at_ + 4;
                // Moves past the frame before looking at it, so frames with other identifiers are
                // dropped and a later WaitFor continues after the one found.
                at_ += 4 + static_cast<size_t>(length);
                if (static_cast<Packet>(frame[0]) == id) {
                    if (payload) payload->assign(frame + 1, frame + length);
                    return true;
                }
            }
            // Removes the frames already read but keeps a partial one at the front, where the next
            // bytes received complete it.
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at_));
            at_ = 0;
            uint8_t chunk[65536];
            const ssize_t k = recv(fd_, chunk, sizeof chunk, 0);
            if (k <= 0) return false;
            received += static_cast<size_t>(k);
            in_.insert(in_.end(), chunk, chunk + k);
        }
        return false;
    }
    // Returns the player id from the server's answer, or 0 on any failure, so callers treat 0 as
    // not identified. The id is read at offset 4, hence the minimum of 8 bytes.
    int32_t Identify(const std::string& name) {
        Msg::RequestID hello;
        hello.name = name;
        Queue(hello);
        std::vector<uint8_t> answer;
        if (!Flush() || !WaitFor(Packet::ResponseID, &answer) || answer.size() < 8) return 0;
        int32_t id;
        std::memcpy(&id, answer.data() + 4, 4);
        return id;
    }

    // Counts raw bytes from the socket, including frames that were skipped and any that arrived
    // behind the one waited for.
    size_t received = 0;

private:
    int fd_ = -1;
    bool ok_ = false;
    std::vector<uint8_t> out_, in_;
    size_t at_ = 0;
};

Msg::RequestJoinChannel JoinOf(int32_t channel) {
    Msg::RequestJoinChannel join;
    join.channelID = channel;
    join.playerLimit = 65535;
    return join;
}

}  // namespace

LateJoinResult RunLateJoin(const ServerKind& vlm, int savedCalls, int objects, const std::string& cpus) {
    LateJoinResult result;
    const int port = FreePort();
    ChildProcess server(vlm.command(ProgramFolder(), port), cpus);
    if (!vlm.WaitReady(port) || !server.running()) {
        result.error = "server did not start";
        return result;
    }
    constexpr int32_t kChannel = 7;
    // The room's owner fills it: objects, then one remembered call per static object id.
    Client owner(port);
    const int32_t ownerID = owner.ok() ? owner.Identify("owner") : 0;
    if (ownerID == 0) {
        result.error = "owner was not identified";
        return result;
    }
    owner.Queue(JoinOf(kChannel));
    for (int i = 0; i < objects; ++i) {
        Msg::RequestCreateObject create;
        create.playerID = ownerID;
        create.channelID = kChannel;
        create.type = 1;
        create.body.bytes.assign(48, static_cast<uint8_t>(i));
        owner.Queue(create);
    }
    for (int i = 0; i < savedCalls; ++i) {
        Msg::ForwardCall call;
        call.packet = Packet::ForwardToOthersSaved;
        call.senderID = ownerID;
        call.channelID = kChannel;
        // Gives the calls distinct pairs of object and function id: i = 0 gives 1 and 1, i = 31999
        // gives 32000 and 1, and i = 32000 starts again at object 1 with function 2. The function
        // id is one byte, so the pairs stay distinct up to 255 * 32000 calls.
        call.rfc = Msg::RfcId::Of(static_cast<uint32_t>(1 + i % 32000), static_cast<uint8_t>(1 + i / 32000));
        call.arguments.values.push_back(Value(Bytes(kCallBytes, 1)));
        BufferRef b = BufferRef::Create();
        call.WriteTo(b->BeginPacket(call.packet));
        b->EndPacket();
        owner.QueueFrame(*b);
    }
    // The ping's answer follows everything before it: the room is complete.
    owner.Queue(Msg::RequestPing{});
    // Everything queued above leaves in this one Flush; answers that arrive before the ping's are
    // read and discarded.
    if (!owner.Flush() || !owner.WaitFor(Packet::ResponsePing)) {
        result.error = "owner could not fill the room";
        return result;
    }

    // Connecting and identifying happen before the clock starts, so the result covers the join
    // alone.
    Client late(port);
    if (!late.ok() || late.Identify("late") == 0) {
        result.error = "late joiner was not identified";
        return result;
    }
    const size_t before = late.received;
    late.Queue(JoinOf(kChannel));
    const uint64_t start = NowNs();
    if (!late.Flush() || !late.WaitFor(Packet::ResponseJoinChannel)) {
        result.error = "no answer to the join";
        return result;
    }
    result.joinMs = static_cast<double>(NowNs() - start) / 1e6;
    // Includes whatever came in the same reads as the join answer, so bytes behind that answer may
    // be counted, while those still on their way are not.
    result.burstBytes = static_cast<double>(late.received - before);
    return result;
}

}  // namespace VlmBench
