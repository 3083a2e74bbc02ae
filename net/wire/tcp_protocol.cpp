#include "net/wire/tcp_protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio/write.hpp>
#include <chrono>

#include "net/wire/clock.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {

std::atomic<int32_t> TcpProtocol::connectTimeoutMs{3000};
std::atomic<bool> TcpProtocol::httpGetSupport{false};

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
    Pending(Pending&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (!owner_) return;
        std::lock_guard guard(owner_->pendingLock_);
        if (--owner_->pending_ == 0) owner_->pendingDone_.notify_all();
    }

  private:
    TcpProtocol* owner_;
};

namespace {
thread_local Buffer* tSendSlot = nullptr;

asio::ip::tcp::endpoint ToAsio(const IPEndPoint& ep) {
    return {ep.address, ep.port};
}
}  // namespace

TcpProtocol::TcpProtocol() : receiveQueue_(std::make_shared<PacketQueue>()) {}

TcpProtocol::~TcpProtocol() {
    // onClose may be running on a worker right now, so it is not reset; it is just not called
    // for this last close.
    destroying_ = true;
    Disconnect(false);
    Release();
    std::unique_lock lock(pendingLock_);
    pendingDone_.wait(lock, [this] { return pending_ == 0; });
}

// ---- State ----

bool TcpProtocol::isTryingToConnect() const {
    std::lock_guard guard(connectLock_);
    return !connecting_.empty();
}

bool TcpProtocol::isSocketConnected() const {
    {
        std::lock_guard guard(sendLock_);
        if (socket_) return socketConnected_;
    }
    return custom && custom->isConnected();
}

bool TcpProtocol::noDelay() const {
    std::lock_guard guard(sendLock_);
    return noDelay_;
}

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
    std::lock_guard guard(receiveLock_);
    return cutter_.availablePacketSize();
}

int32_t TcpProtocol::incomingPacketSize() const {
    std::lock_guard guard(receiveLock_);
    return cutter_.incomingPacketSize();
}

int32_t TcpProtocol::outgoingQueueSize() const {
    std::lock_guard guard(sendLock_);
    int32_t total = 0;
    for (const Buffer* b : outgoing_) total += b->size();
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
    }
    if (!externalIP) return;
    {
        std::lock_guard guard(connectLock_);
        if (!internalIP) {
            tcpEndPoint_ = externalIP;
            fallback_.reset();
        } else if (Tools::GetSubnet(Tools::localAddress()) ==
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

bool TcpProtocol::ConnectToFallback() {
    {
        std::lock_guard guard(connectLock_);
        if (!fallback_) return false;
        tcpEndPoint_ = fallback_;
        fallback_.reset();
    }
    return ConnectToTcpEndPoint();
}

bool TcpProtocol::ConnectToTcpEndPoint() {
    std::unique_lock lock(connectLock_);
    if (!tcpEndPoint_) {
        lock.unlock();
        AddError("Unable to resolve the specified address");
        return false;
    }
    const IPEndPoint target = *tcpEndPoint_;
    stage = Stage::Connecting;
    auto attempt = std::make_shared<ConnectAttempt>(IoService::Context());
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
    connecting_.push_back(attempt);
    attempt->socket->async_connect(
        ToAsio(target), [this, attempt, pending = Pending(this)](const std::error_code& e) {
            OnConnect(attempt, e);
        });
    attempt->timer.expires_after(std::chrono::milliseconds(connectTimeoutMs.load()));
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
        if (!ConnectToFallback()) {
            AddError(error);
            Close(false);
        }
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
        std::erase(connecting_, attempt);
    }
    if (newest && !ConnectToFallback()) {
        AddError("Unable to connect");
        Close(false);
    }
}

// ---- Closing ----

Buffer* TcpProtocol::MakeDisconnect() {
    Buffer* b = Buffer::Create();
    b->BeginPacket(Packet::Disconnect);
    b->EndTcpPacketWithOffset(4);
    return b;
}

void TcpProtocol::Disconnect(bool notify) {
    {
        std::lock_guard guard(connectLock_);
        std::lock_guard sendGuard(sendLock_);
        for (auto it = connecting_.rbegin(); it != connecting_.rend(); ++it) {
            (*it)->settled = true;
            (*it)->timer.cancel();
            std::error_code ignored;
            (*it)->socket->close(ignored);
        }
        connecting_.clear();
    }
    Close(notify || isSocketConnected(), false);
}

void TcpProtocol::Close(bool notify) {
    Close(notify, false);
}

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
    const bool wasOpen = stage != Stage::NotConnected || socket_ || custom;
    stage = Stage::NotConnected;
    sending_ = false;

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
        Buffer* notice = notify ? MakeDisconnect() : nullptr;
        if (!keepReceived) {
            receiveQueue_->ReplaceAll(notice);
        } else if (notice) {
            receiveQueue_->Push(notice);
        }
    }
    cutter_.Reset();
    id = 0;
    return wasOpen;
}

// ---- Sending ----

BinaryWriter& TcpProtocol::BeginSend(uint8_t id) {
    if (tSendSlot) tSendSlot->Recycle();
    tSendSlot = Buffer::Create();
    return tSendSlot->BeginPacket(id);
}

void TcpProtocol::EndSend() {
    Buffer* b = tSendSlot;
    tSendSlot = nullptr;
    if (!b) return;
    b->EndPacket();
    SendTcpPacket(b, false);
    b->Recycle();
}

void TcpProtocol::SendTcpPacket(Buffer* buffer, bool instant) {
    if (!buffer) return;
    buffer->MarkAsUsed();
    if (buffer->isWriting()) buffer->BeginReading();
    if (buffer->size() == 0) {
        buffer->Recycle();
        return;
    }

    if (custom) {
        const bool ok = custom->SendPacket(buffer);
        buffer->Recycle();
        if (!ok) Disconnect(false);
        return;
    }

    std::unique_lock lock(sendLock_);
    if (socket_ && socketConnected_) {
        if (instant) {
            SendInstant(buffer, lock);
        } else if (!sending_) {
            sending_ = true;
            outgoing_.push_back(buffer);
            StartSend(std::make_shared<SendBatch>());
        } else {
            outgoing_.push_back(buffer);
        }
        return;
    }
    std::shared_ptr<PacketQueue> peer = sendQueue;
    lock.unlock();
    if (peer) {
        HandToPeer(buffer, peer);
    } else {
        buffer->Recycle();
    }
}

void TcpProtocol::SendInstant(Buffer* buffer, std::unique_lock<std::mutex>& lock) {
    if (sending_) {
        // Writing now would cut into the frame in flight; go first in line instead.
        outgoing_.push_front(buffer);
        return;
    }
    std::error_code error;
    const bool toggle = !noDelay_;
    if (toggle) socket_->set_option(asio::ip::tcp::no_delay(true), error);
    asio::write(
        *socket_,
        asio::buffer(buffer->buffer() + buffer->position(), static_cast<size_t>(buffer->size())),
        error);
    std::error_code ignored;
    if (toggle) socket_->set_option(asio::ip::tcp::no_delay(false), ignored);
    buffer->Recycle();
    if (!error) return;

    const bool closed = CloseLocked(false, false);
    lock.unlock();
    AddError(error);
    NotifyClosed(closed);
}

void TcpProtocol::StartSend(std::shared_ptr<SendBatch> batch) {
    // Everything queued so far goes out in one gathering send.
    while (!batch->full() && !outgoing_.empty()) {
        batch->Add(outgoing_.front());
        outgoing_.pop_front();
    }
    std::shared_ptr<Socket> socket = socket_;
    socket->async_write_some(batch->buffers(), [this, socket, batch, pending = Pending(this)](
                                                   const std::error_code& error, size_t sent) {
        OnSend(socket, batch, error, sent);
    });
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
    if (batch->empty() && outgoing_.empty()) {
        sending_ = false;
        return;
    }
    // A partial send continues with the remainder, then whatever queued up meanwhile.
    StartSend(batch);
}

void TcpProtocol::HandToPeer(Buffer* buffer, const std::shared_ptr<PacketQueue>& peer) {
    // The peer gets copies, one per frame, so other holders of the buffer keep reading the
    // whole frame from its length field.
    if (buffer->position() == 0) {
        const uint8_t* bytes = buffer->buffer();
        const int32_t total = buffer->size();
        {
            std::lock_guard guard(peer->mutex());
            int32_t offset = 0;
            while (total - offset > 4) {
                const int32_t length = buffer->PeekInt(offset);
                if (length < 1 || length > total - offset - 4) break;
                Buffer* copy = Buffer::Create();
                copy->BeginWriting(false).WriteBytes(
                    {bytes + offset, static_cast<size_t>(length) + 4});
                copy->BeginReading(4);
                peer->PushLocked(copy);
                offset += length + 4;
            }
        }
        peer->Notify();
    }
    buffer->Recycle();
}

// ---- Receiving ----

void TcpProtocol::StartReceiving(Socket socket) {
    Close(false);
    {
        std::lock_guard guard(sendLock_);
        socket_ = std::make_shared<Socket>(std::move(socket));
        socketConnected_ = socket_->is_open();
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
    lastReceivedTime = Clock::UtcMilliseconds();
    ArmReceive(socket);
}

void TcpProtocol::ArmReceive(const std::shared_ptr<Socket>& socket) {
    socket->async_read_some(asio::buffer(chunk_), [this, socket, pending = Pending(this)](
                                                      const std::error_code& error, size_t n) {
        OnReceive(socket, error, n);
    });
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
    lastReceivedTime = Clock::UtcMilliseconds();

    FrameCutter::Result result;
    std::string malformed;
    {
        std::lock_guard guard(receiveLock_);
        if (stage == Stage::NotConnected) return;
        const Stage s = stage;
        const bool acceptHttp = httpGetSupport && (s == Stage::Verifying || s == Stage::WebBrowser);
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
    if (socket_ == socket && stage != Stage::NotConnected) ArmReceive(socket);
}

bool TcpProtocol::ReceivePacket(Buffer*& buffer) {
    buffer = nullptr;
    if (custom && custom->ReceivePacket(buffer) && buffer) {
        lastReceivedTime = Clock::UtcMilliseconds();
        return true;
    }
    buffer = receiveQueue_->TryPop();
    return buffer != nullptr;
}

// ---- Errors and logging ----

void TcpProtocol::AddError(std::string_view text) {
    AddError(Buffer::Create(), text);
}

void TcpProtocol::AddError(Buffer* buffer, std::string_view text) {
    buffer->BeginPacket(Packet::Error).WriteString(text);
    buffer->EndTcpPacketWithOffset(4);
    receiveQueue_->Push(buffer);
}

void TcpProtocol::AddError(const std::error_code& error) {
    const std::string message = error.message();
    AddError(message);
    LogError(message, {}, true);
}

void TcpProtocol::SendError(std::string_view text) {
    Buffer* b = Buffer::Create();
    b->BeginPacket(Packet::Error).WriteString(text);
    b->EndPacket();
    SendTcpPacket(b, true);
    b->Recycle();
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
