#include "net/wire/tcp_protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/bind_allocator.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <sys/socket.h>
#include <cerrno>

#include "base/clock.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {

// Shared by the connect handler and the timer handler, so it lives until both are gone.
// connectLock_ guards settled.
struct TcpProtocol::ConnectAttempt {
    explicit ConnectAttempt(asio::io_context& context)
        : socket(std::make_shared<Socket>(context)), timer(context) {}
    std::shared_ptr<Socket> socket;
    asio::steady_timer timer;
    // Set by whichever of the connect completion and the watchdog comes first.
    bool settled = false;
};

// Counts one outstanding completion for as long as its handler exists.
class TcpProtocol::Pending {
  public:
    explicit Pending(TcpProtocol* owner) : owner_(owner) {
        std::lock_guard guard(owner_->pendingLock_);
        ++owner_->pending_;
    }
    // Handlers are moved as asio stores them; the moved-from object gives up its owner, so one
    // operation is counted once.
    Pending(Pending&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (!owner_) return;
        std::lock_guard guard(owner_->pendingLock_);
        // Notifying under the lock keeps the destructor, which needs that lock to finish waiting,
        // from destroying the condition variable while it is still in use.
        if (--owner_->pending_ == 0) owner_->pendingDone_.notify_all();
    }

  private:
    TcpProtocol* owner_;
};

namespace {
thread_local BufferRef tSendSlot;

// Connections with sends deferred by this thread's scopes, flushed when the outermost ends.
struct ScopeState {
    int depth = 0;
    std::vector<TcpProtocol*> members;
};
// Null outside a SendScope; SendTcpPacket tests it to choose between deferring and writing.
thread_local ScopeState* tScope = nullptr;
thread_local ScopeState tScopeState;

// The context this thread runs under a LoopScope.
thread_local asio::io_context* tLoopContext = nullptr;

// Past this many queued bytes a connection writes without waiting for the scope's end, so a
// large burst starts moving early and the queue stays short.
constexpr int32_t kScopeFlushBytes = 64 * 1024;

// Small frames of one write are copied together here first; one per thread, reused by every
// connection the thread writes to.
constexpr size_t kGatherPieces = 64;
// The contents matter only until sendmsg in FlushLocked returns; the next write on this thread
// overwrites them.
thread_local std::array<uint8_t, 64 * 1024> tWriteScratch;

asio::ip::tcp::endpoint ToAsio(const IPEndPoint& ep) {
    return {ep.address, ep.port};
}
}  // namespace

TcpProtocol::SendScope::SendScope() {
    if (tScopeState.depth++ == 0) tScope = &tScopeState;
}

TcpProtocol::SendScope::~SendScope() {
    // With two nested scopes the inner end takes depth from 2 to 1 and returns here; the outer end
    // reaches 0 and flushes.
    if (--tScopeState.depth > 0) return;
    tScope = nullptr;
    // Flushing never adds members: with the scope gone, later sends write at once.
    for (TcpProtocol* connection : tScopeState.members) connection->Flush();
    tScopeState.members.clear();
}

TcpProtocol::LoopScope::LoopScope(asio::io_context& context) : previous_(tLoopContext) {
    tLoopContext = &context;
}

TcpProtocol::LoopScope::~LoopScope() {
    tLoopContext = previous_;
}

TcpProtocol::TcpProtocol()
    : receiveQueue_(std::make_shared<PacketQueue>()),
      context_(IoService::Context()),
      ownerRuns_(false) {}

// The caller runs this context. ownerRuns_ therefore makes the destructor poll it for outstanding
// completions, and makes the next read wait until the receive queue is empty.
TcpProtocol::TcpProtocol(asio::io_context& context)
    : receiveQueue_(std::make_shared<PacketQueue>()), context_(context), ownerRuns_(true) {}

// Closes the connection, then waits until the handlers that captured this object are gone, as
// counted by Pending.
TcpProtocol::~TcpProtocol() {
    // onClose may be running on a worker right now, so it is not reset; it is just not called
    // for this last close.
    destroying_ = true;
    // Otherwise the end of this thread's open scope would flush a destroyed connection.
    if (tScope) std::erase(tScope->members, this);
    Disconnect(false);
    Release();
    std::unique_lock lock(pendingLock_);
    while (pending_ > 0) {
        if (ownerRuns_) {
            // The completions of the close wait in the owner's context; run them here (the
            // owner may be running it on another thread too, hence the bounded wait).
            lock.unlock();
            // A stopped context runs nothing when polled, so the count would not fall without the
            // restart.
            if (context_.stopped()) context_.restart();
            context_.poll();
            lock.lock();
            pendingDone_.wait_for(lock, std::chrono::milliseconds(1),
                                  [this] { return pending_ == 0; });
        } else {
            pendingDone_.wait(lock, [this] { return pending_ == 0; });
        }
    }
}

// ---- State ----

bool TcpProtocol::isTryingToConnect() const {
    std::lock_guard guard(connectLock_);
    return !connecting_.empty();
}

bool TcpProtocol::isSocketConnected() const {
    {
        std::lock_guard guard(sendLock_);
        // A socket takes precedence over custom, even while it is still connecting and the answer
        // is false.
        if (socket_) return socketConnected_;
    }
    return custom && custom->isConnected();
}

bool TcpProtocol::noDelay() const {
    std::lock_guard guard(sendLock_);
    return noDelay_;
}

// The value is kept even without an open socket; OnConnect and StartReceiving(Socket) apply it to
// the next one.
void TcpProtocol::noDelay(bool value) {
    std::lock_guard guard(sendLock_);
    if (noDelay_ == value) return;
    noDelay_ = value;
    std::error_code ignored;
    if (socket_ && socket_->is_open()) socket_->set_option(asio::ip::tcp::no_delay(value), ignored);
}

std::optional<IPEndPoint> TcpProtocol::tcpEndPoint() const {
    std::lock_guard guard(connectLock_);
    return tcpEndPoint_;
}

std::string TcpProtocol::address() const {
    const auto ep = tcpEndPoint();
    return ep ? ep->ToString() : "0.0.0.0:0";
}

int32_t TcpProtocol::availablePacketSize() const {
    // OnReceive advances cutter_ from a context thread, so even reading its sizes needs the lock.
    std::lock_guard guard(receiveLock_);
    return cutter_.availablePacketSize();
}

int32_t TcpProtocol::incomingPacketSize() const {
    std::lock_guard guard(receiveLock_);
    return cutter_.incomingPacketSize();
}

void TcpProtocol::incomingFrameLimit(int32_t length) {
    std::lock_guard guard(receiveLock_);
    cutter_.maxFrameLength(length);
}

int32_t TcpProtocol::outgoingQueueSize() const {
    std::lock_guard guard(sendLock_);
    int32_t total = 0;
    for (const BufferRef& b : outgoing_) total += b->size();
    return total;
}

// ---- Connecting ----

void TcpProtocol::Connect(std::optional<IPEndPoint> externalIP,
                          std::optional<IPEndPoint> internalIP) {
    Disconnect(false);
    receiveQueue_->Clear();
    {
        std::lock_guard guard(sendLock_);
        Buffer::Recycle(outgoing_);
        outgoingBytes_ = 0;
    }
    if (!externalIP) return;
    {
        std::lock_guard guard(connectLock_);
        if (!internalIP) {
            tcpEndPoint_ = externalIP;
            fallback_.reset();
        } else if (Tools::GetSubnet(options.localAddress.value_or(Tools::localAddress())) ==
                   Tools::GetSubnet(internalIP->address)) {
            tcpEndPoint_ = internalIP;
            fallback_ = externalIP;
        } else {
            tcpEndPoint_ = externalIP;
            fallback_ = internalIP;
        }
    }
    ConnectToTcpEndPoint();
}

bool TcpProtocol::ConnectToFallback(const std::shared_ptr<ConnectAttempt>& replaced) {
    {
        std::lock_guard guard(connectLock_);
        if (!fallback_) return false;
        tcpEndPoint_ = fallback_;
        fallback_.reset();
    }
    return ConnectToTcpEndPoint(replaced);
}

bool TcpProtocol::ConnectToTcpEndPoint(const std::shared_ptr<ConnectAttempt>& replaced) {
    std::unique_lock lock(connectLock_);
    if (!tcpEndPoint_) {
        lock.unlock();
        AddError("Unable to resolve the specified address");
        return false;
    }
    const IPEndPoint target = *tcpEndPoint_;
    stage = Stage::Connecting;
    auto attempt = std::make_shared<ConnectAttempt>(context_);
    std::error_code error;
    attempt->socket->open(target.address.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                          error);
    if (error) {
        lock.unlock();
        AddError(error);
        return false;
    }

    std::lock_guard sendGuard(sendLock_);
    socket_ = attempt->socket;
    socketConnected_ = false;
    if (replaced) std::erase(connecting_, replaced);
    connecting_.push_back(attempt);
    attempt->socket->async_connect(
        ToAsio(target), [this, attempt, pending = Pending(this)](const std::error_code& e) {
            OnConnect(attempt, e);
        });
    attempt->timer.expires_after(std::chrono::milliseconds(options.connectTimeoutMs));
    attempt->timer.async_wait([this, attempt, pending = Pending(this)](const std::error_code& e) {
        if (!e) OnConnectTimeout(attempt);
    });
    return true;
}

void TcpProtocol::OnConnect(const std::shared_ptr<ConnectAttempt>& attempt,
                            const std::error_code& error) {
    const auto forget = [&] {
        std::lock_guard guard(connectLock_);
        std::erase(connecting_, attempt);
    };
    {
        std::lock_guard guard(connectLock_);
        const bool timedOut = attempt->settled;
        attempt->settled = true;
        attempt->timer.cancel();
        if (timedOut) {
            std::erase(connecting_, attempt);
            return;
        }
    }

    bool current;
    {
        std::lock_guard guard(sendLock_);
        current = socket_ == attempt->socket;
        std::error_code ignored;
        if (!current) {
            attempt->socket->close(ignored);
        } else if (!error) {
            socketConnected_ = true;
            stage = Stage::Verifying;
            if (noDelay_) socket_->set_option(asio::ip::tcp::no_delay(true), ignored);
        }
    }
    if (!current) {
        // Abandoned meanwhile (a new Connect or a Disconnect).
    } else if (!error) {
        SendRequestID();
        StartReceiving();
    } else {
        {
            std::lock_guard guard(sendLock_);
            if (socket_ == attempt->socket) socket_.reset();
            std::error_code ignored;
            attempt->socket->close(ignored);
        }
        const bool fallback = ConnectToFallback(attempt);
        // No longer trying once onClose runs: callers read the state there.
        forget();
        if (!fallback) {
            AddError(error);
            Close(false);
        }
        return;
    }
    forget();
}

void TcpProtocol::OnConnectTimeout(const std::shared_ptr<ConnectAttempt>& attempt) {
    bool newest = false;
    {
        std::lock_guard guard(connectLock_);
        if (attempt->settled) return;
        attempt->settled = true;
        newest = !connecting_.empty() && connecting_.back() == attempt;
        {
            std::lock_guard sendGuard(sendLock_);
            std::error_code ignored;
            attempt->socket->close(ignored);
            if (newest && socket_ == attempt->socket) socket_.reset();
        }
        if (!newest) std::erase(connecting_, attempt);
    }
    if (!newest) return;
    const bool fallback = ConnectToFallback(attempt);
    {
        std::lock_guard guard(connectLock_);
        std::erase(connecting_, attempt);
    }
    if (!fallback) {
        AddError("Unable to connect");
        Close(false);
    }
}

// ---- Closing ----

BufferRef TcpProtocol::MakeDisconnect() {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(Packet::Disconnect);
    b->EndTcpPacketWithOffset(4);
    return b;
}

void TcpProtocol::Disconnect(bool notify) {
    {
        std::lock_guard guard(connectLock_);
        std::lock_guard sendGuard(sendLock_);
        // settled is set before the socket closes, so the handlers this wakes return without
        // starting a fallback or queuing an error.
        for (auto it = connecting_.rbegin(); it != connecting_.rend(); ++it) {
            (*it)->settled = true;
            (*it)->timer.cancel();
            std::error_code ignored;
            (*it)->socket->close(ignored);
        }
        connecting_.clear();
    }
    // An established connection leaves a Disconnect notice even when notify is false; one that
    // never got that far does so only on request.
    Close(notify || isSocketConnected(), false);
}

void TcpProtocol::Close(bool notify) {
    Close(notify, false);
}

// Packets that arrived before the end stay readable, with the Disconnect notice queued behind
// them.
void TcpProtocol::CloseFromTransport() {
    Close(true, true);
}

void TcpProtocol::Close(bool notify, bool keepReceived) {
    bool closed;
    {
        std::lock_guard guard(sendLock_);
        closed = CloseLocked(notify, keepReceived);
    }
    NotifyClosed(closed);
}

// Takes the result of CloseLocked and must be called after sendLock_ is released, so that onClose
// may use the connection again.
void TcpProtocol::NotifyClosed(bool closed) {
    if (closed && !destroying_ && onClose) onClose(*this);
}

void TcpProtocol::Release() {
    bool closed;
    {
        std::lock_guard guard(sendLock_);
        closed = CloseLocked(false, false);
    }
    data.reset();
    NotifyClosed(closed);
}

bool TcpProtocol::CloseLocked(bool notify, bool keepReceived) {
    Buffer::Recycle(outgoing_);
    outgoingBytes_ = 0;
    // A send in flight still holds the batch; its completion gives the buffers back.
    if (sending_) {
        batch_ = std::make_shared<SendBatch>();
    } else {
        batch_->Clear();
    }
    const bool wasOpen = stage != Stage::NotConnected || socket_ || custom;
    stage = Stage::NotConnected;
    sending_ = false;
    receivePaused_ = false;

    bool touchQueue = false;
    if (socket_) {
        std::error_code ignored;
        if (socketConnected_) socket_->shutdown(Socket::shutdown_both, ignored);
        socket_->close(ignored);
        socket_.reset();
        socketConnected_ = false;
        if (custom) custom->OnDisconnect();
        touchQueue = true;
    } else if (custom) {
        custom->OnDisconnect();
        touchQueue = true;
    } else if (notify && sendQueue) {
        sendQueue.reset();
        touchQueue = true;
    }

    std::lock_guard receiveGuard(receiveLock_);
    if (touchQueue) {
        BufferRef notice = notify ? MakeDisconnect() : BufferRef();
        if (!keepReceived) {
            receiveQueue_->ReplaceAll(std::move(notice));
        } else if (notice) {
            receiveQueue_->Push(std::move(notice));
        }
    }
    cutter_.Reset();
    id = 0;
    return wasOpen;
}

// ---- Sending ----

BinaryWriter& TcpProtocol::BeginSend(uint8_t id) {
    tSendSlot = BufferRef::Create();
    return tSendSlot->BeginPacket(id);
}

void TcpProtocol::EndSend() {
    BufferRef b = std::move(tSendSlot);
    if (!b) return;
    b->EndPacket();
    SendTcpPacket(b, false);
}

void TcpProtocol::SendTcpPacket(const BufferRef& buffer, bool instant) {
    if (!buffer) return;
    if (buffer->isWriting()) buffer->BeginReading();
    if (buffer->size() == 0) return;
    if (!instant && tScope && buffer->size() <= SendBatch::kCopyLimit && OnOwnLoop()) {
        AppendToLoopOutput(*buffer);
        return;
    }
    if (custom) {
        if (!custom->SendPacket(buffer)) Disconnect(false);
        return;
    }

    std::unique_lock lock(sendLock_);
    if (socket_ && socketConnected_) {
        // What the loop appended before this frame goes first.
        if (!loopOutput_.empty() && OnOwnLoop()) {
            std::optional<int32_t> shedBacklog;
            const bool closed = WriteLoopOutputLocked(shedBacklog);
            if (closed || shedBacklog) {
                lock.unlock();
                if (shedBacklog) Shed(*shedBacklog);
                NotifyClosed(closed);
                return;
            }
        }
        // The queue keeps a use of its own until the bytes are out.
        if (instant) {
            SendInstant(buffer, lock);
            return;
        }
        const int32_t backlog = outgoingBytes_;
        if (!Enqueue(buffer)) {
            lock.unlock();
            Shed(backlog);
            return;
        }
        if (sending_) return;  // the send in flight picks it up
        bool closed = false;
        if (tScope && !inScope_) {
            inScope_ = true;
            tScope->members.push_back(this);
        } else if (!tScope || outgoingBytes_ >= kScopeFlushBytes) {
            closed = FlushLocked();
        }
        lock.unlock();
        NotifyClosed(closed);
        return;
    }
    std::shared_ptr<PacketQueue> peer = sendQueue;
    lock.unlock();
    if (peer) HandToPeer(*buffer, peer);
}

bool TcpProtocol::Enqueue(BufferRef buffer) {
    if (!outgoing_.empty() && outgoingBytes_ > options.maxSendBacklog) return false;
    outgoingBytes_ += buffer->size();
    outgoing_.push_back(std::move(buffer));
    return true;
}

void TcpProtocol::Shed(int32_t backlog) {
    // The log line needs the address, whose lock comes before the send lock.
    LogError(fmt::format("Dropped: {} bytes were waiting to be sent, the receiver cannot keep up",
                         backlog),
             {}, true);
    bool closed;
    {
        std::lock_guard guard(sendLock_);
        closed = CloseLocked(true, true);
    }
    NotifyClosed(closed);
}

void TcpProtocol::Flush() {
    bool closed = false;
    std::optional<int32_t> shedBacklog;
    {
        std::lock_guard guard(sendLock_);
        inScope_ = false;
        if (OnOwnLoop()) {
            loopListed_ = false;
            closed = WriteLoopOutputLocked(shedBacklog);
        }
        if (!closed && !shedBacklog) closed = FlushLocked();
    }
    if (shedBacklog) Shed(*shedBacklog);
    NotifyClosed(closed);
}

bool TcpProtocol::OnOwnLoop() const {
    return tLoopContext == &context_ && loopServed_.load(std::memory_order_relaxed);
}

void TcpProtocol::AppendToLoopOutput(const Buffer& buffer) {
    const uint8_t* bytes = buffer.buffer() + buffer.position();
    loopOutput_.insert(loopOutput_.end(), bytes, bytes + buffer.size());
    if (!loopListed_) {
        loopListed_ = true;
        tScope->members.push_back(this);
    }
    // A large burst starts moving before the scope ends, as on the queued path.
    if (loopOutput_.size() >= static_cast<size_t>(kScopeFlushBytes)) {
        std::optional<int32_t> shedBacklog;
        bool closed;
        {
            std::lock_guard guard(sendLock_);
            closed = WriteLoopOutputLocked(shedBacklog);
        }
        if (shedBacklog) Shed(*shedBacklog);
        NotifyClosed(closed);
    }
}

bool TcpProtocol::WriteLoopOutputLocked(std::optional<int32_t>& shedBacklog) {
    if (loopOutput_.empty()) return false;
    if (!socket_ || !socketConnected_) {
        loopOutput_.clear();  // closed meanwhile: like any send to a closed connection
        return false;
    }
    size_t written = 0;
    const bool direct = !sending_ && outgoing_.empty();
    if (direct) {
        const ssize_t n = ::send(socket_->native_handle(), loopOutput_.data(), loopOutput_.size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            loopOutput_.clear();
            return CloseLocked(true, true);
        }
        if (n > 0) written = static_cast<size_t>(n);
    }
    if (written < loopOutput_.size() && !QueueLoopOutputLocked(written, shedBacklog)) {
        loopOutput_.clear();
        return false;
    }
    // The socket's rest goes out when it drains; what waits behind others' frames goes with them.
    if (direct && !outgoing_.empty()) {
        sending_ = true;
        StartSend();
    }
    // Cleared, not freed: its room (at most a flush threshold and a frame) serves the next pass.
    loopOutput_.clear();
    return false;
}

bool TcpProtocol::QueueLoopOutputLocked(size_t from, std::optional<int32_t>& shedBacklog) {
    // The rest waits in the queue under the same backlog limit, in pieces that fit pooled
    // buffers (no allocation for them) and that end at frame boundaries: an instant send
    // goes in front of queued pieces and must never land inside a frame.
    const uint8_t* bytes = loopOutput_.data();
    const size_t size = loopOutput_.size();
    auto frameEnd = [&](size_t at) {
        const uint32_t length = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                uint32_t(bytes[at + 3]) << 24;
        return std::min(size, at + 4 + length);
    };
    size_t frame = 0;  // start of the next frame not yet passed
    for (size_t start = from; start < size;) {
        size_t end = start;
        while (frame < size) {
            const size_t next = frameEnd(frame);
            if (next > start && end > start &&
                next - start > static_cast<size_t>(Buffer::kMaxPooledCapacity))
                break;
            frame = next;
            if (next > start) end = next;
        }
        BufferRef piece = BufferRef::Create();
        piece->BeginWriting(false).WriteBytes({bytes + start, end - start});
        piece->EndWriting();
        const int32_t backlog = outgoingBytes_;
        if (!Enqueue(std::move(piece))) {
            shedBacklog = backlog;
            return false;
        }
        start = end;
    }
    return true;
}

bool TcpProtocol::FlushLocked() {
    if (sending_ || outgoing_.empty() || !socket_ || !socketConnected_) return false;
    SendBatch& batch = *batch_;
    while (!outgoing_.empty()) {
        while (!batch.full() && !outgoing_.empty()) {
            outgoingBytes_ -= outgoing_.front()->size();
            batch.Add(std::move(outgoing_.front()));
            outgoing_.pop_front();
        }
        std::array<iovec, kGatherPieces> vectors;
        msghdr message{};
        message.msg_iov = vectors.data();
        message.msg_iovlen = batch.Gather(vectors, tWriteScratch);
        const ssize_t written =
            ::sendmsg(socket_->native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            batch.Clear();
            return CloseLocked(true, true);
        }
        if (written > 0) batch.Consume(static_cast<size_t>(written));
        if (!batch.empty()) break;  // the socket is full for now
    }
    if (batch.empty() && outgoing_.empty()) return false;
    sending_ = true;
    StartSend();
    return false;
}

void TcpProtocol::SendInstant(BufferRef buffer, std::unique_lock<std::mutex>& lock) {
    if (sending_) {
        // Writing now would cut into the frame in flight; go first in line instead.
        outgoingBytes_ += buffer->size();
        outgoing_.push_front(std::move(buffer));
        return;
    }
    // Sends a scope deferred were due before this one; they go first, in the same write.
    outgoing_.push_back(std::move(buffer));
    std::vector<asio::const_buffer> parts;
    parts.reserve(outgoing_.size());
    for (const BufferRef& b : outgoing_)
        parts.emplace_back(b->buffer() + b->position(), static_cast<size_t>(b->size()));
    std::error_code error;
    const bool toggle = !noDelay_;
    if (toggle) socket_->set_option(asio::ip::tcp::no_delay(true), error);
    asio::write(*socket_, parts, error);
    std::error_code ignored;
    if (toggle) socket_->set_option(asio::ip::tcp::no_delay(false), ignored);
    Buffer::Recycle(outgoing_);
    outgoingBytes_ = 0;
    if (!error) return;

    const bool closed = CloseLocked(false, false);
    lock.unlock();
    AddError(error);
    NotifyClosed(closed);
}

void TcpProtocol::StartSend() {
    // Everything queued so far goes out in one gathering send.
    std::shared_ptr<SendBatch> batch = batch_;
    while (!batch->full() && !outgoing_.empty()) {
        outgoingBytes_ -= outgoing_.front()->size();
        batch->Add(std::move(outgoing_.front()));
        outgoing_.pop_front();
    }
    std::shared_ptr<Socket> socket = socket_;
    socket->async_write_some(
        batch->buffers(),
        asio::bind_allocator(OperationSlot(sendSlot_),
                             [this, socket, batch, pending = Pending(this)](
                                 const std::error_code& error, size_t sent) {
                                 OnSend(socket, batch, error, sent);
                             }));
}

void TcpProtocol::OnSend(const std::shared_ptr<Socket>& socket,
                         const std::shared_ptr<SendBatch>& batch, const std::error_code& error,
                         size_t sent) {
    std::unique_lock lock(sendLock_);
    if (stage == Stage::NotConnected || socket_ != socket) {
        // Closed meanwhile; the close has already reset the sending state.
        batch->Clear();
        return;
    }
    if (error || sent == 0 || !socketConnected_) {
        batch->Clear();
        const bool closed = CloseLocked(true, true);
        lock.unlock();
        NotifyClosed(closed);
        return;
    }
    batch->Consume(sent);
    // sending_ stays set from one partial send to the next and is cleared only when nothing is
    // left, so other threads just queue meanwhile.
    if (batch->empty() && outgoing_.empty()) {
        sending_ = false;
        return;
    }
    // A partial send continues with the remainder, then whatever queued up meanwhile.
    StartSend();
}

void TcpProtocol::HandToPeer(const Buffer& buffer, const std::shared_ptr<PacketQueue>& peer) {
    // The peer gets copies, one per frame, so other holders of the buffer keep reading the
    // whole frame from its length field.
    if (buffer.position() == 0) {
        const uint8_t* bytes = buffer.buffer();
        const int32_t total = buffer.size();
        {
            std::lock_guard guard(peer->mutex());
            int32_t offset = 0;
            while (total - offset > 4) {
                const int32_t length = buffer.PeekInt(offset);
                if (length < 1 || length > total - offset - 4) break;
                BufferRef copy = BufferRef::Create();
                copy->BeginWriting(false).WriteBytes(
                    {bytes + offset, static_cast<size_t>(length) + 4});
                copy->BeginReading(4);
                peer->PushLocked(std::move(copy));
                offset += length + 4;
            }
        }
        peer->Notify();
    }
}

// ---- Receiving ----

void TcpProtocol::StartReceiving(Socket socket) {
    Close(false);
    {
        std::lock_guard guard(sendLock_);
        socket_ = std::make_shared<Socket>(std::move(socket));
        socketConnected_ = socket_->is_open();
        loopServed_ = ownerRuns_;
        if (noDelay_ && socketConnected_) {
            std::error_code ignored;
            socket_->set_option(asio::ip::tcp::no_delay(true), ignored);
        }
    }
    StartReceiving();
}

void TcpProtocol::StartReceiving() {
    std::shared_ptr<Socket> socket;
    std::optional<IPEndPoint> remote;
    {
        std::lock_guard guard(sendLock_);
        if (!socket_ || !socketConnected_) return;
        socket = socket_;
        std::error_code error;
        const auto ep = socket->remote_endpoint(error);
        if (!error) remote = IPEndPoint{ep.address(), ep.port()};
    }
    if (remote) {
        std::lock_guard guard(connectLock_);
        tcpEndPoint_ = remote;
    }
    std::lock_guard guard(sendLock_);
    if (socket_ != socket) return;  // closed meanwhile
    stage = Stage::Verifying;
    lastReceivedTime = options.clock->UtcMilliseconds();
    ArmReceive(socket);
}

void TcpProtocol::ArmReceive(const std::shared_ptr<Socket>& socket) {
    socket->async_read_some(
        asio::buffer(chunk_),
        asio::bind_allocator(OperationSlot(receiveSlot_),
                             [this, socket, pending = Pending(this)](const std::error_code& error,
                                                                    size_t n) {
                                 OnReceive(socket, error, n);
                             }));
}

void TcpProtocol::OnReceive(const std::shared_ptr<Socket>& socket, const std::error_code& error,
                            size_t count) {
    if (stage == Stage::NotConnected) return;
    {
        std::lock_guard guard(sendLock_);
        if (socket_ != socket) return;
    }
    if (error || count == 0) {
        // The peer closed (end of stream) or the socket failed: both end the connection.
        CloseFromTransport();
        return;
    }
    lastReceivedTime = options.clock->UtcMilliseconds();

    FrameCutter::Result result;
    std::string malformed;
    {
        std::lock_guard guard(receiveLock_);
        if (stage == Stage::NotConnected) return;
        const Stage s = stage;
        const bool acceptHttp = options.httpGetSupport && (s == Stage::Verifying || s == Stage::WebBrowser);
        result = cutter_.Process({chunk_.data(), count}, *receiveQueue_, acceptHttp);
        if (result == FrameCutter::Result::HttpRequest) stage = Stage::WebBrowser;
        if (result == FrameCutter::Result::Malformed) malformed = cutter_.lastError();
    }
    if (result == FrameCutter::Result::Malformed || result == FrameCutter::Result::HttpRefused) {
        if (!malformed.empty()) LogError(malformed);
        CloseFromTransport();
        return;
    }
    std::lock_guard guard(sendLock_);
    if (socket_ != socket || stage == Stage::NotConnected) return;
    const size_t queued = receiveQueue_->count();
    // An owner that runs the context reads each socket once per drain of its queue: the next
    // read waits until it has taken what this one brought, and then takes all that arrived
    // meanwhile in one call.
    if (ownerRuns_ ? queued > 0 : queued >= kMaxQueuedPackets) {
        receivePaused_ = true;
    } else {
        ArmReceive(socket);
    }
}

// receivePaused_ is tested and cleared under the lock, so of two callers only one arms a read into
// chunk_.
void TcpProtocol::ResumeReceiving() {
    std::lock_guard guard(sendLock_);
    if (!receivePaused_ || !socket_ || !socketConnected_ || stage == Stage::NotConnected) return;
    receivePaused_ = false;
    ArmReceive(socket_);
}

bool TcpProtocol::ReceivePacket(BufferRef& buffer) {
    buffer.Reset();
    if (custom && custom->ReceivePacket(buffer) && buffer) {
        lastReceivedTime = options.clock->UtcMilliseconds();
        return true;
    }
    size_t remaining;
    buffer = receiveQueue_->TryPop(remaining);
    if (receivePaused_ && remaining < (ownerRuns_ ? 1 : kMaxQueuedPackets / 2)) ResumeReceiving();
    return bool(buffer);
}

size_t TcpProtocol::ReceivePackets(PacketSlice& out, size_t max) {
    if (custom) {
        out.Clear();
        BufferRef buffer;
        while (out.size() < max && !out.full() && ReceivePacket(buffer)) out.Add(std::move(buffer));
        return out.size();
    }
    size_t remaining;
    const size_t n = receiveQueue_->TryPopMany(out, max, remaining);
    if (receivePaused_ && remaining < (ownerRuns_ ? 1 : kMaxQueuedPackets / 2)) ResumeReceiving();
    return n;
}

// ---- Errors and logging ----

void TcpProtocol::AddError(std::string_view text) {
    AddError(BufferRef::Create(), text);
}

void TcpProtocol::AddError(BufferRef buffer, std::string_view text) {
    buffer->BeginPacket(Packet::Error).WriteString(text);
    buffer->EndTcpPacketWithOffset(4);
    receiveQueue_->Push(std::move(buffer));
}

// Call without connectLock_ or sendLock_ held, because logging looks up the address under
// connectLock_.
void TcpProtocol::AddError(const std::error_code& error) {
    const std::string message = error.message();
    AddError(message);
    LogError(message, {}, true);
}

void TcpProtocol::SendError(std::string_view text) {
    BufferRef b = BufferRef::Create();
    b->BeginPacket(Packet::Error).WriteString(text);
    b->EndPacket();
    SendTcpPacket(b, true);
}

namespace {
std::string Identity(const TcpProtocol& p) {
    std::string text = fmt::format("[{}] {} ({}", p.id.load(), p.name, p.address());
    if (p.aliases) {
        for (const std::string& alias : *p.aliases) text += ", " + alias;
    }
    return text + "): ";
}
}  // namespace

void TcpProtocol::Log(std::string_view message, std::string_view stack, bool logInFile) const {
    std::string line = Identity(*this) + std::string(message);
    if (!stack.empty()) line += "\n" + std::string(stack);
    if (logInFile) ::VlmNET::Log::File(line);
}

void TcpProtocol::LogError(std::string_view message, std::string_view stack, bool logInFile) const {
    ::VlmNET::Log::Error(Identity(*this) + std::string(message), stack, logInFile);
}

}  // namespace VlmNET
