#include "net/wire/udp_protocol.h"

#include <asio/bind_allocator.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "net/wire/handler_slot.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {

namespace {

using udp = asio::ip::udp;

constexpr int kSendsPerCompletion = 256;
// Datagrams per system call of an owner-run protocol.
constexpr unsigned kReceiveBatch = 32;
constexpr unsigned kSendBatch = 64;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

const char* FamilyName(bool v6) { return v6 ? "InterNetworkV6" : "InterNetwork"; }

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

asio::const_buffer Bytes(const Buffer& buffer) {
    const std::span<const uint8_t> bytes = buffer.data();
    return asio::buffer(bytes.data(), bytes.size());
}

}  // namespace

// Shared with in-flight completions, which hold it alive and check the generation they were
// started for, so a completion after Stop, a restart or destruction does nothing.
struct UdpProtocol::Impl : std::enable_shared_from_this<Impl> {
    Impl(std::string n, asio::io_context& context, bool owner)
        : name(std::move(n)), ownerRuns(owner), socket(context) {}

    const std::string name;
    const bool ownerRuns;
    std::atomic<int32_t> port{-1};
    std::atomic<uint64_t> generation{0};
    bool multicast = true;

    std::mutex socketLock;  // every call on the socket
    udp::socket socket;
    bool v6 = false;
    std::array<uint8_t, kReceiveSize> receiveArray{};
    udp::endpoint receiveEndpoint;
    udp::endpoint defaultEndpoint;

    std::mutex incomingLock;
    RingQueue<Datagram> incoming;
    std::mutex outgoingLock;
    RingQueue<Datagram> outgoing;

    // Owner-run state. Under socketLock: the socket signalled data that has not been read to
    // the end yet, and the scratch of one batched read. Under outgoingLock: an asynchronous
    // send (of the queue's head) is in flight, and the depth of open send scopes.
    bool readable = false;
    // The one wait in flight keeps its state here: a wait is armed each time a pass drains the
    // socket, and from the heap that would be an allocation per pass.
    HandlerSlot waitSlot;
    std::vector<std::array<uint8_t, kReceiveSize>> receiveArrays;
    bool sending = false;
    int holding = 0;

    bool Current(uint64_t gen) const { return port.load() != -1 && generation.load() == gen; }

    // Whatever is still queued when the last completion lets go goes back to the pool.
    ~Impl() {
        Datagram::Recycle(incoming);
        Datagram::Recycle(outgoing);
    }

    void QueueSocketError(uint64_t gen, const asio::error_code& ec) {
        QueueError(gen, LocalSource(), Trimmed(ec.message()) + " (" + name + ")");
    }

    static Datagram ErrorDatagram(const std::optional<IPEndPoint>& source, std::string_view text) {
        BufferRef b = BufferRef::Create();
        b->BeginPacket(Packet::Error).WriteString(text);
        b->EndTcpPacketWithOffset(4);
        return {source, std::move(b)};
    }

    // From a completion: dropped when the socket it was started for has stopped since.
    void QueueError(uint64_t gen, const std::optional<IPEndPoint>& source, std::string_view text) {
        Deliver(gen, ErrorDatagram(source, text));
    }

    // From the owner's calls: always reaches the next ReceivePacket.
    void QueueError(const std::optional<IPEndPoint>& source, std::string_view text) {
        Datagram d = ErrorDatagram(source, text);
        std::lock_guard guard(incomingLock);
        incoming.push_back(std::move(d));
    }

    // A completion may pass its generation check just before Stop empties the queue; checked
    // again under the queue's lock, a datagram of a stopped socket is given back instead of
    // being left in a queue nobody reads.
    void Deliver(uint64_t gen, Datagram datagram) {
        {
            std::lock_guard guard(incomingLock);
            if (Current(gen)) {
                incoming.push_back(std::move(datagram));
            }
        }
    }

    IPEndPoint LocalSource() const { return {Tools::localAddress(), 0}; }

    // Caller holds socketLock.
    void StartReceive(uint64_t gen) {
        receiveEndpoint = defaultEndpoint;
        socket.async_receive_from(asio::buffer(receiveArray), receiveEndpoint,
                                  [self = shared_from_this(), gen](const asio::error_code& ec, size_t n) {
                                      self->OnReceive(gen, ec, n);
                                  });
    }

    void OnReceive(uint64_t gen, const asio::error_code& ec, size_t n) {
        if (!Current(gen)) return;
        if (ec) {
            QueueSocketError(gen, ec);
        } else if (n > 4) {
            BufferRef b = BufferRef::Create();
            b->BeginWriting(false).WriteBytes({receiveArray.data(), n});
            b->BeginReading(4);
            Deliver(gen, {IPEndPoint{receiveEndpoint.address(), receiveEndpoint.port()}, std::move(b)});
        }
        std::lock_guard guard(socketLock);
        if (!Current(gen) || !socket.is_open()) return;
        try {
            StartReceive(gen);
        } catch (const std::exception& e) {
            QueueError(gen, LocalSource(), e.what());
        }
    }

    // Caller holds outgoingLock; the head of the queue is what goes out.
    void StartSend(uint64_t gen) {
        const Datagram& head = outgoing.front();
        const udp::endpoint to(head.ip->address, head.ip->port);
        // The send holds a use of its own: Stop may empty the queue while the bytes are still
        // being handed to the system.
        BufferRef bytes = head.buffer;
        std::lock_guard guard(socketLock);
        socket.async_send_to(Bytes(*bytes), to,
                             [self = shared_from_this(), gen, bytes](const asio::error_code& ec, size_t) mutable {
                                 bytes.Reset();
                                 self->OnSend(gen, ec);
                             });
    }

    void LogSendError(const asio::error_code& ec) const {
        Log::Warning(std::string("OnSend (") + FamilyName(v6) + "): " + Trimmed(ec.message()) + " (" + name + ")");
    }

    // Hands one frame to the system without waiting: false when its buffer is full and the
    // frame must wait for an asynchronous send. A failed frame is logged and dropped.
    bool SendNow(const Buffer& buffer, const udp::endpoint& to) {
        const std::span<const uint8_t> bytes = buffer.data();
        int error = 0;
        {
            std::lock_guard guard(socketLock);
            if (!socket.is_open()) return true;
            if (::sendto(socket.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to.data(),
                         static_cast<socklen_t>(to.size())) < 0)
                error = errno;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) return false;
        if (error != 0) LogSendError(asio::error_code(error, asio::system_category()));
        return true;
    }

    // ---- Owner-run ----

    // Caller holds socketLock. The wait completes on the owner's thread when a datagram
    // arrives after the socket was read to the end; a failed wait lets the next read report
    // what the socket says, so a lasting failure costs one read per pass, not a busy loop.
    void ArmWait(uint64_t gen) {
        socket.async_wait(udp::socket::wait_read,
                          asio::bind_allocator(HandlerSlotAllocator<void>(&waitSlot),
                                               [self = shared_from_this(), gen](const asio::error_code& ec) {
                                                   if (!self->Current(gen)) return;
                                                   if (ec) self->QueueSocketError(gen, ec);
                                                   std::lock_guard guard(self->socketLock);
                                                   if (self->Current(gen)) self->readable = true;
                                               }));
    }

    // Caller holds socketLock. Moves one batch of what the socket holds to the incoming queue.
    void ReadBatch() {
        if (!readable || !socket.is_open()) return;
        std::array<mmsghdr, kReceiveBatch> messages{};
        std::array<iovec, kReceiveBatch> parts{};
        std::array<sockaddr_storage, kReceiveBatch> sources{};
        for (unsigned i = 0; i < kReceiveBatch; ++i) {
            parts[i] = {receiveArrays[i].data(), receiveArrays[i].size()};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sources[i]);
        }
        const int n = ::recvmmsg(socket.native_handle(), messages.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
        const int error = n < 0 ? errno : 0;
        if (n < 0 && error == EINTR) return;
        if (n < 0 && !WouldBlock(error)) QueueSocketError(generation.load(), asio::error_code(error, asio::system_category()));
        // A short batch emptied the socket: whatever arrives from now on signals the wait anew.
        if (n < static_cast<int>(kReceiveBatch)) {
            readable = false;
            ArmWait(generation.load());
        }
        std::lock_guard guard(incomingLock);
        for (int i = 0; i < n; ++i) {
            const size_t size = messages[i].msg_len;
            if (size <= 4 || (messages[i].msg_hdr.msg_flags & MSG_TRUNC)) continue;
            udp::endpoint from;
            std::memcpy(from.data(), &sources[i], std::min<size_t>(messages[i].msg_hdr.msg_namelen, sizeof(sources[i])));
            from.resize(messages[i].msg_hdr.msg_namelen);
            BufferRef b = BufferRef::Create();
            b->BeginWriting(false).WriteBytes({receiveArrays[i].data(), size});
            b->BeginReading(4);
            incoming.push_back({IPEndPoint{from.address(), from.port()}, std::move(b)});
        }
    }

    // Caller holds outgoingLock. Hands the queue to the system in batches, in order, until it
    // is empty (inside a send scope: until less than a batch is left, so that the first
    // datagrams of a long pass need not wait for its end) or the socket is full; then the head
    // waits for an asynchronous send.
    void Flush(uint64_t gen) {
        // Every pass of a server loop ends here, mostly with nothing to send.
        if (outgoing.empty()) return;
        std::array<mmsghdr, kSendBatch> messages{};
        std::array<iovec, kSendBatch> parts{};
        std::array<udp::endpoint, kSendBatch> targets;
        while (!outgoing.empty() && !sending && (holding == 0 || outgoing.size() >= kSendBatch)) {
            const unsigned count = static_cast<unsigned>(std::min<size_t>(outgoing.size(), kSendBatch));
            for (unsigned i = 0; i < count; ++i) {
                const Datagram& d = outgoing[i];
                const std::span<const uint8_t> bytes = d.buffer->data();
                targets[i] = udp::endpoint(d.ip->address, d.ip->port);
                parts[i] = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
                messages[i].msg_hdr = {};
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = targets[i].data();
                messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(targets[i].size());
            }
            int n = 0;
            int error = 0;
            {
                std::lock_guard guard(socketLock);
                if (!socket.is_open()) return;
                n = ::sendmmsg(socket.native_handle(), messages.data(), count, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0) error = errno;
            }
            if (n < 0 && error == EINTR) continue;
            if (n < 0 && WouldBlock(error)) {
                sending = true;
                StartSend(gen);
                return;
            }
            if (n < 0) {
                // The head failed: it is dropped, and the rest still goes out.
                LogSendError(asio::error_code(error, asio::system_category()));
                n = 1;
            }
            for (int i = 0; i < n; ++i) outgoing.pop_front();
        }
    }

    void OnOwnerSend(uint64_t gen, const asio::error_code& ec) {
        if (!Current(gen)) return;
        if (ec) LogSendError(ec);
        std::lock_guard guard(outgoingLock);
        sending = false;
        if (outgoing.empty()) return;
        outgoing.pop_front();
        Flush(gen);
    }

    void OnSend(uint64_t gen, const asio::error_code& ec) {
        if (ownerRuns) {
            OnOwnerSend(gen, ec);
            return;
        }
        if (!Current(gen)) return;
        if (ec) LogSendError(ec);
        std::unique_lock guard(outgoingLock);
        if (outgoing.empty()) return;
        outgoing.pop_front();
        // A failed datagram is dropped, and the rest of the queue still goes out. What queued
        // meanwhile goes out here, one frame at a time, while the system takes it at once: a
        // completion per datagram would cap the rate far below what the socket carries. The
        // frame being sent stays at the head, so Send starts no second send; a bounded number
        // per completion leaves the worker to the other connections.
        for (int n = 0; n < kSendsPerCompletion && !outgoing.empty() && socket.is_open(); ++n) {
            const udp::endpoint to(outgoing.front().ip->address, outgoing.front().ip->port);
            // A use of its own: Stop may empty the queue while it is being sent.
            BufferRef bytes = outgoing.front().buffer;
            guard.unlock();
            const bool sent = SendNow(*bytes, to);
            bytes.Reset();
            guard.lock();
            if (!Current(gen) || outgoing.empty()) return;
            if (!sent) break;
            outgoing.pop_front();
        }
        if (!outgoing.empty() && socket.is_open()) StartSend(gen);
    }
};

UdpProtocol::UdpProtocol(std::string name)
    : name_(std::move(name)), impl_(std::make_shared<Impl>(name_, IoService::Context(), false)) {}

UdpProtocol::UdpProtocol(std::string name, asio::io_context& context)
    : name_(std::move(name)), impl_(std::make_shared<Impl>(name_, context, true)) {
    impl_->receiveArrays.resize(kReceiveBatch);
}

UdpProtocol::~UdpProtocol() {
    Stop();
    // The stopped socket's completions still run on the socket workers for a moment, holding the
    // shared state; let them end, so that it (and whatever it still queues) goes back here and
    // not at some later moment, such as the process's exit. An owner-run protocol's completions
    // run on its owner's thread, which may be this one: those are not waited for.
    if (impl_->ownerRuns) return;
    for (int i = 0; i < 2000 && impl_.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int32_t UdpProtocol::port() const { return impl_->port.load(); }

bool UdpProtocol::Start(int32_t port, const IPAddress& address) {
    Stop();
    Impl& s = *impl_;
    const uint64_t gen = ++s.generation;
    std::lock_guard guard(s.socketLock);
    try {
        s.v6 = address.is_v6();
        s.socket.open(s.v6 ? udp::v6() : udp::v4());
        s.socket.set_option(asio::ip::multicast::enable_loopback(true));
        s.multicast = options.useMulticasting;
        asio::error_code ignored;
        if (s.multicast) {
            for (const IPAddress& local : Tools::localAddresses()) {
                const IPAddress& group = options.multicastIP;
                if (s.v6 && group.is_v6() && local.is_v6()) {
                    s.socket.set_option(asio::ip::multicast::join_group(group.to_v6(), local.to_v6().scope_id()),
                                        ignored);
                } else if (!s.v6 && group.is_v4() && local.is_v4()) {
                    s.socket.set_option(asio::ip::multicast::join_group(group.to_v4(), local.to_v4()), ignored);
                }
            }
        } else {
            s.socket.set_option(asio::socket_base::broadcast(true), ignored);
        }
        s.port.store(port);
        if (port != 0) {
            s.defaultEndpoint = udp::endpoint(address, 0);
            s.socket.bind(udp::endpoint(address, static_cast<uint16_t>(port)));
            // The socket's buffer keeps its system size: under overload a deeper one only makes
            // every datagram wait longer before the same share is dropped.
            if (s.ownerRuns) {
                s.readable = true;  // what arrived before the first wait was armed
            } else {
                s.StartReceive(gen);
            }
        }
        return true;
    } catch (const std::exception&) {
        s.port.store(-1);
        asio::error_code ignored;
        s.socket.close(ignored);
        return false;
    }
}

void UdpProtocol::Stop() {
    Impl& s = *impl_;
    s.port.store(-1);
    ++s.generation;
    {
        std::lock_guard guard(s.socketLock);
        asio::error_code ignored;
        s.socket.close(ignored);
    }
    RingQueue<Datagram> in, out;
    {
        std::lock_guard guard(s.incomingLock);
        in.swap(s.incoming);
    }
    {
        std::lock_guard guard(s.outgoingLock);
        out.swap(s.outgoing);
        s.sending = false;
    }
    Datagram::Recycle(in);
    Datagram::Recycle(out);
}

bool UdpProtocol::ReceivePacket(BufferRef& buffer, std::optional<IPEndPoint>& source) {
    buffer.Reset();
    source.reset();
    if (port() == 0) {
        Stop();
        Log::Error("You must specify a non-zero port to UdpProtocol.Start() before you can receive data.");
        return false;
    }
    Impl& s = *impl_;
    if (s.ownerRuns) {
        bool empty;
        {
            std::lock_guard guard(s.incomingLock);
            empty = s.incoming.empty();
        }
        if (empty) {
            std::lock_guard guard(s.socketLock);
            s.ReadBatch();
        }
    }
    std::lock_guard guard(impl_->incomingLock);
    if (impl_->incoming.empty()) return false;
    Datagram& d = impl_->incoming.front();
    buffer = std::move(d.buffer);
    source = d.ip;
    impl_->incoming.pop_front();
    return true;
}

void UdpProtocol::Error(const std::optional<IPEndPoint>& source, std::string_view text) {
    impl_->QueueError(source, text);
}

void UdpProtocol::Send(const BufferRef& buffer, const IPEndPoint& target) {
    if (target.address == IPAddress(asio::ip::address_v4::broadcast())) {
        Broadcast(*buffer, target.port);
        return;
    }
    Impl& s = *impl_;
    if (!isActive()) {
        Log::Error("The socket is null. Did you forget to call UdpProtocol.Start()?");
        return;
    }
    if (s.v6 != target.address.is_v6()) {
        Log::Error("UDP socket " + name_ + " (" + FamilyName(s.v6) + ") and the desired address " +
                   target.address.to_string() + " (" + FamilyName(target.address.is_v6()) +
                   ") were started with different address families");
        return;
    }
    std::lock_guard guard(s.outgoingLock);
    if (s.outgoing.size() >= kMaxQueuedDatagrams) return;
    s.outgoing.push_back({target, buffer});
    if (s.ownerRuns) {
        s.Flush(s.generation.load());
    } else if (s.outgoing.size() == 1) {
        s.StartSend(s.generation.load());
    }
}

UdpProtocol::SendScope::SendScope(UdpProtocol& protocol) : protocol_(protocol) {
    std::lock_guard guard(protocol_.impl_->outgoingLock);
    ++protocol_.impl_->holding;
}

UdpProtocol::SendScope::~SendScope() {
    Impl& s = *protocol_.impl_;
    std::lock_guard guard(s.outgoingLock);
    if (--s.holding == 0 && s.ownerRuns) s.Flush(s.generation.load());
}

size_t UdpProtocol::queuedDatagrams() const {
    std::lock_guard guard(impl_->outgoingLock);
    return impl_->outgoing.size();
}

void UdpProtocol::Broadcast(const Buffer& buffer, int32_t port) {
    Impl& s = *impl_;
    const IPAddress to = s.multicast ? options.multicastIP : options.broadcastIP;
    asio::error_code ec;
    {
        std::lock_guard guard(s.socketLock);
        if (!s.socket.is_open()) {
            ec = asio::error::bad_descriptor;
        } else {
            s.socket.send_to(Bytes(buffer), udp::endpoint(to, static_cast<uint16_t>(port)), 0, ec);
        }
    }
    if (ec) s.QueueError(std::nullopt, Trimmed(ec.message()));
}

void UdpProtocol::SendEmptyPacket(const IPEndPoint& target) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(Packet::Empty);
    b->EndPacket();
    Send(b, target);
}

}  // namespace VlmNET
