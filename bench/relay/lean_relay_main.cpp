// The lean relay, the relay benchmark's measure of what the game protocol allows on one core:
// one thread, one epoll set, TCP only. It speaks just enough of the protocol for the
// benchmark's clients (identify, no-delay, join, ping, ForwardToOthers) and has none of the
// game server's features (saved calls, UDP, administration, persistence, time-outs). Each
// connection owns its output bytes: a relayed frame is appended to every other member's buffer,
// and each buffer is written once per pass.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/relay/relay_port_option.h"
#include "bench/relay/vlm_frames.h"
#include "net/wire/messages.h"

namespace {

using namespace VlmNET;
using VlmBench::Frame;

volatile std::sig_atomic_t stopping = 0;
void Stop(int) {
    stopping = 1;
}

constexpr size_t kReadChunk = 256 * 1024;
// Bounds the length a client may announce, and so how much input is gathered while waiting for the
// rest of a frame.
constexpr int32_t kMaxFrame = 16 * 1024 * 1024;

// Between passes `in` holds at most the start of an incomplete frame, and the bytes of `out` from
// outSent on are still to be written. `dirty` is true while the socket is in the dirty list.
// `closing` only asks for the close, which Flush carries out.
struct Connection {
    int fd = -1;
    int32_t playerID = 0;
    int32_t channelID = 0;  // 0: in no channel
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outSent = 0;  // bytes at the front of `out` already written
    bool dirty = false;  // has output to write in this pass
    bool watchingOut = false;
    bool closing = false;
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Copies the bytes because a frame can start at any address, where a direct int32_t read could be
// misaligned. The caller must have checked that four bytes exist at `at`.
int32_t ReadInt(std::span<const uint8_t> bytes, size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Handling events only fills buffers and marks connections dirty; Flush alone writes to clients
// and destroys connections. References and channel pointers used while a pass's events are handled
// therefore stay valid. Listen must succeed before Run is called.
class LeanRelay {
  public:
    bool Listen(int port) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 4096) != 0)
            return false;
        epoll_ = epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        // Descriptors are never negative, so the all-ones tag cannot be mistaken for a client's
        // socket.
        ev.data.u64 = kListenerTag;
        return epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev) == 0;
    }

    void Run() {
        std::vector<epoll_event> events(1024);
        chunk_.resize(kReadChunk);
        while (!stopping) {
            // The 100 ms limit lets the loop see the stop flag even when no socket has events. An
            // interrupted wait returns -1, which skips the event loop.
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
            for (int e = 0; e < n; ++e) {
                const uint64_t tag = events[static_cast<size_t>(e)].data.u64;
                if (tag == kListenerTag) {
                    Accept();
                    continue;
                }
                auto found = connections_.find(static_cast<int>(tag));
                if (found == connections_.end()) continue;
                Connection& c = found->second;
                // A writable socket is only marked here, so its old output and whatever this pass
                // adds leave in one write.
                if (events[static_cast<size_t>(e)].events & EPOLLOUT) MarkDirty(c);
                // Hang-ups and errors also go to Read, where recv reports them and the connection
                // is marked as closing.
                if (events[static_cast<size_t>(e)].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    Read(c);
            }
            Flush();
        }
    }

  private:
    static constexpr uint64_t kListenerTag = ~0ULL;

    void Accept() {
        // Takes connections until accept fails, normally because the queue is empty. The listener
        // must be non-blocking, or the last call would stall every client.
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0) return;
            const int one = 1;
            // Output is already gathered into one write per pass, so Nagle's algorithm would only
            // add delay.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Connection& c = connections_[fd];
            c = Connection{};
            c.fd = fd;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = static_cast<uint64_t>(fd);
            epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        }
    }

    // One read per readable socket and pass; a read that filled the chunk is followed by another,
    // since only then may more be waiting.
    void Read(Connection& c) {
        for (;;) {
            const ssize_t k = recv(c.fd, chunk_.data(), chunk_.size(), 0);
            // Zero means the client closed its side. Closing waits for Flush, because Run still
            // holds a reference to this connection.
            if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR)) {
                c.closing = true;
                MarkDirty(c);
                return;
            }
            // Nothing to read now, or interrupted: epoll is level-triggered here and will report
            // the socket again if data remains.
            if (k < 0) break;
            c.in.insert(c.in.end(), chunk_.data(), chunk_.data() + k);
            if (static_cast<size_t>(k) < chunk_.size()) break;
        }
        size_t at = 0;
        std::span<const uint8_t> bytes(c.in);
        // Five bytes are the length and the packet type, and the length counts what follows it,
        // type included. With 20 bytes buffered and a length of 9, the first frame takes 13. If
        // the next length is also 9, only 3 of its bytes are there, so the last 7 stay for the
        // next read.
        while (bytes.size() - at >= 5) {
            const int32_t length = ReadInt(bytes, at);
            if (length < 1 || length > kMaxFrame) {
                c.closing = true;
                MarkDirty(c);
                return;
            }
            if (bytes.size() - at - 4 < static_cast<size_t>(length)) break;
            // The span points into c.in, so Handle must not change that buffer; it only appends to
            // output buffers.
            Handle(c, bytes.subspan(at, 4 + static_cast<size_t>(length)));
            at += 4 + static_cast<size_t>(length);
        }
        // Handled frames are removed together after the loop, so the remainder is moved once
        // rather than once per frame.
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // `frame` starts at its length.
    void Handle(Connection& c, std::span<const uint8_t> frame) {
        const auto id = static_cast<Packet>(frame[4]);
        // Forwarding is the frequent case and is done before any decoding. The 13 bytes checked
        // are length (4), type (1), sender (4) and channel (4), hence the offsets 5 and 9. Frames
        // with a wrong sender or channel are dropped without an answer.
        if (id == Packet::ForwardToOthers) {
            // senderID, channelID, ...: relayed byte for byte inside the sender's channel.
            if (frame.size() < 13 || c.channelID == 0 || ReadInt(frame, 5) != c.playerID ||
                ReadInt(frame, 9) != c.channelID)
                return;
            for (Connection* member : channels_[c.channelID]) {
                // A closing member's output would be discarded by Flush, so nothing is added to
                // it.
                if (member == &c || member->closing) continue;
                member->out.insert(member->out.end(), frame.begin(), frame.end());
                MarkDirty(*member);
            }
            return;
        }
        // The message readers work on a buffer of this type, so the body is copied without the
        // five bytes of length and type.
        BufferRef copy = BufferRef::Create();
        copy->BeginWriting(false).WriteBytes(frame.subspan(5));
        BinaryReader& reader = copy->BeginReading(0);
        switch (id) {
            case Packet::RequestID: {
                const auto m = Msg::ReadMessage<Msg::RequestID>(reader);
                Msg::ResponseID answer;
                // A wrong version or a second request still gets an answer, but with its default
                // fields. IDs start at 1 because 0 means not yet identified.
                if (m && m->version == kProtocolVersion && c.playerID == 0) {
                    answer.version = kProtocolVersion;
                    answer.playerID = c.playerID = ++lastPlayerID_;
                    answer.serverTime = NowMs();
                }
                Send(c, Frame(answer));
                break;
            }
            case Packet::RequestPing:
                Send(c,
                     Frame(Msg::ResponsePing{NowMs(), static_cast<uint16_t>(connections_.size())}));
                break;
            case Packet::RequestJoinChannel: {
                const auto m = Msg::ReadMessage<Msg::RequestJoinChannel>(reader);
                if (!m || c.playerID == 0) return;
                Msg::ResponseJoinChannel answer;
                answer.channelID = m->channelID;
                // Channel 0 stands for no channel, so only positive numbers can be joined, and
                // only from outside any channel.
                answer.success = c.channelID == 0 && m->channelID > 0;
                if (answer.success) {
                    c.channelID = m->channelID;
                    // The address stays valid because the map's nodes do not move; Close must
                    // remove it before erasing the node.
                    channels_[c.channelID].push_back(&c);
                } else {
                    answer.message = "Already in a channel";
                }
                Send(c, Frame(answer));
                break;
            }
            default:
                break;  // no-delay is always on; the rest is not spoken here
        }
    }

    void Send(Connection& c, const std::vector<uint8_t>& frame) {
        c.out.insert(c.out.end(), frame.begin(), frame.end());
        MarkDirty(c);
    }

    // The flag keeps a socket from being listed twice, however many frames it receives in a pass.
    void MarkDirty(Connection& c) {
        if (c.dirty) return;
        c.dirty = true;
        dirty_.push_back(c.fd);
    }

    // One write per connection with output, after every event of the pass.
    void Flush() {
        // The two lists trade places, so that neither allocates once they have grown.
        pass_.clear();
        pass_.swap(dirty_);
        for (const int fd : pass_) {
            auto found = connections_.find(fd);
            if (found == connections_.end()) continue;
            Connection& c = found->second;
            // Cleared before writing, so that a later event can list the socket again.
            c.dirty = false;
            if (c.closing) {
                Close(c);
                continue;
            }
            if (c.outSent < c.out.size()) {
                const ssize_t k =
                    send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
                // A full socket buffer is no failure: the unsent rest stays in `out`, and EPOLLOUT
                // is requested below.
                if (k < 0 && errno != EAGAIN && errno != EINTR) {
                    Close(c);
                    continue;
                }
                if (k > 0) c.outSent += static_cast<size_t>(k);
            }
            if (c.outSent == c.out.size()) {
                c.out.clear();
                c.outSent = 0;
            } else if (c.outSent > c.out.size() / 2) {
                // Compacts only once more than half is sent, so fewer bytes are moved than were
                // written. Of 1000 bytes with 600 sent, the last 400 move to the front; with 400
                // sent, only outSent advances.
                c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outSent));
                c.outSent = 0;
            }
            const bool pending = !c.out.empty();
            // EPOLLOUT is watched only while output is pending, since an idle socket is nearly
            // always writable and would wake the loop constantly. Comparing first saves a system
            // call when nothing changes.
            if (pending != c.watchingOut) {
                c.watchingOut = pending;
                epoll_event ev{};
                ev.events = EPOLLIN | (pending ? static_cast<uint32_t>(EPOLLOUT) : 0u);
                ev.data.u64 = static_cast<uint64_t>(c.fd);
                epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
            }
        }
    }

    // Removes the channel's pointer before the node it points to is destroyed. `c` is gone on
    // return, so callers must go straight on to the next socket.
    void Close(Connection& c) {
        if (c.channelID != 0) {
            std::vector<Connection*>& members = channels_[c.channelID];
            std::erase(members, &c);
            if (members.empty()) channels_.erase(c.channelID);
        }
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        connections_.erase(c.fd);
    }

    int listener_ = -1;
    int epoll_ = -1;
    int32_t lastPlayerID_ = 0;
    // One read buffer shared by all connections; its contents matter only until they are appended
    // to `in`.
    std::vector<uint8_t> chunk_;
    std::unordered_map<int, Connection> connections_;  // by socket; nodes never move
    // Non-owning pointers into connections_; Close erases a channel with its last member.
    std::unordered_map<int32_t, std::vector<Connection*>> channels_;
    std::vector<int> dirty_;
    std::vector<int> pass_;
};

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<int> port =
        VlmBench::ParseRelayPort(argc, argv, "bench-lean-relay",
                                 "the relay-bench's lean relay of the game protocol", status);
    if (!port) return status;
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    // Writing to a connection the client has closed must return an error rather than end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    LeanRelay relay;
    if (!relay.Listen(*port)) {
        std::fprintf(stderr, "bench-lean-relay: cannot listen on port %d\n", *port);
        return 1;
    }
    relay.Run();
    return 0;
}
