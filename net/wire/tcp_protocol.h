// TcpProtocol: one end of a reliable connection, and the Player at its far end (server side)
// or the local player (client side). It connects (first address, then a fallback, each attempt
// abandoned after options.connectTimeoutMs), performs the identification handshake, cuts the incoming
// stream into packet buffers queued for the owner, and sends buffers in order without blocking
// the caller: one asynchronous send in flight, later ones queued behind it and gathered into
// the next send.
//
// Besides a socket it can run over a custom connection (IConnection) or an in-process link,
// where sends go straight into the peer's receive queue (`sendQueue`).
//
// Threads: socket completions and the connect watchdog run on the IoService workers, or on a
// context that the owner runs itself (a server loop, which then reads, relays and writes on one
// thread); the owner polls ReceivePacket and sends from its own thread. Failures never throw:
// they arrive as Error or Disconnect packets in the receive queue, in order with the data. The
// destructor closes the connection and waits for its outstanding completions (running an
// owner-run context until they are done), so a connection must not be destroyed from inside
// its own onClose callback or inside a completion.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "net/wire/buffer.h"
#include "net/wire/frame_cutter.h"
#include "net/wire/handler_slot.h"
#include "net/wire/iconnection.h"
#include "net/wire/packet_queue.h"
#include "net/wire/player.h"
#include "net/wire/send_batch.h"
#include "net/wire/tools.h"

namespace VlmNET {

class TcpProtocol : public Player {
  public:
    enum class Stage : int32_t {
        NotConnected = 0,
        Connecting = 1,
        Verifying = 2,
        Connected = 3,
        WebBrowser = 4,
    };
    using OnCloseCallback = std::function<void(TcpProtocol&)>;
    using Socket = asio::ip::tcp::socket;

    static constexpr int32_t kReceiveChunkSize = 8192;
    // Received packets the owner may leave unread before the socket stops being read; the
    // peer then waits in TCP's flow control instead of filling this process's memory.
    static constexpr size_t kMaxQueuedPackets = 1024;
    // Settings of one connection. Its owner sets them before the connection connects or is
    // handed a socket; they are not changed afterwards.
    struct Options {
        // Limit of one connect attempt.
        int32_t connectTimeoutMs = 3000;
        // Answer plain "GET " requests on the game port with a RequestHTTPGet packet instead
        // of dropping the connection.
        bool httpGetSupport = false;
        // Bytes a connection may have waiting behind its socket before it is dropped as a
        // receiver that cannot keep up. A single buffer on an empty queue always goes,
        // whatever its size.
        int32_t maxSendBacklog = 4 * 1024 * 1024;
        // This machine's address as the connection presents it; its subnet decides whether
        // a peer's internal address is tried first. Unset: Tools::localAddress().
        std::optional<IPAddress> localAddress;
        // Where lastReceivedTime is read from; must outlive the connection.
        const vlm::Clock* clock = &vlm::SystemClock::Instance();
    };
    Options options;

    // While one exists on a thread, socket sends from that thread are queued and written when
    // the outermost scope ends: one non-blocking gathering write per connection for everything
    // sent meanwhile, and no completion hop when the socket takes it all. A connection that
    // queued sends in a scope must outlive it, or be destroyed on the scope's thread.
    class SendScope {
      public:
        SendScope();
        ~SendScope();
        SendScope(const SendScope&) = delete;
        SendScope& operator=(const SendScope&) = delete;
    };
    // Marks this thread as the one running `context` for the scope's life. Inside a SendScope,
    // its sends to the connections it serves (accepted sockets of that context) are appended
    // to the connection's own output bytes: no lock, use count or queue entry per frame; the
    // scope's end writes them in one call per connection. Other threads keep the locked queue.
    class LoopScope {
      public:
        explicit LoopScope(asio::io_context& context);
        ~LoopScope();
        LoopScope(const LoopScope&) = delete;
        LoopScope& operator=(const LoopScope&) = delete;

      private:
        asio::io_context* previous_;
    };

    std::atomic<Stage> stage{Stage::NotConnected};
    // UTC milliseconds of the last received data.
    std::atomic<int64_t> lastReceivedTime{0};
    // Inactivity limit in milliseconds, enforced by the owner.
    std::atomic<int64_t> timeoutTime{20000};
    // Optional carrier in place of a socket; set before connecting.
    std::shared_ptr<IConnection> custom;
    // The in-process peer's receive queue; set it (and the stage) to link two connections.
    std::shared_ptr<PacketQueue> sendQueue;
    // Called once each time the connection closes, on the closing thread, outside the locks.
    OnCloseCallback onClose;

    // Completions run on the shared IoService workers.
    TcpProtocol();
    // Completions run on `context`, which the owner runs (polls) itself and which outlives
    // the connection. Its sockets must belong to that context.
    explicit TcpProtocol(asio::io_context& context);
    TcpProtocol(const TcpProtocol&) = delete;
    TcpProtocol& operator=(const TcpProtocol&) = delete;
    ~TcpProtocol() override;

    // ---- State ----
    PacketQueue& receiveQueue() { return *receiveQueue_; }
    // Shared form of the receive queue, for an in-process peer's `sendQueue`.
    const std::shared_ptr<PacketQueue>& sharedReceiveQueue() const { return receiveQueue_; }
    bool isConnected() const { return stage == Stage::Connected; }
    bool isTryingToConnect() const;
    bool isSocketConnected() const;
    bool noDelay() const;
    void noDelay(bool value);
    // The endpoint being connected to, then the socket's remote endpoint.
    std::optional<IPEndPoint> tcpEndPoint() const;
    // Text of tcpEndPoint, "0.0.0.0:0" without one.
    std::string address() const;
    int32_t availablePacketSize() const;
    int32_t incomingPacketSize() const;
    // Longest frame taken from the peer (at most the frame limit); a longer one drops it.
    void incomingFrameLimit(int32_t length);
    int32_t incomingQueueSize() const { return receiveQueue_->totalSize(); }
    int32_t outgoingQueueSize() const;

    // ---- Connecting and closing ----
    // Drops any previous connection and queued packets, then connects: with an internal
    // address on this machine's subnet that one first and the external one as fallback,
    // otherwise the other way round.
    void Connect(std::optional<IPEndPoint> externalIP, std::optional<IPEndPoint> internalIP = {});
    // Abandons running connect attempts, then closes; an established connection always
    // notifies.
    void Disconnect(bool notify = false);
    // Closes the carrier and drops what was queued either way; with `notify` a Disconnect
    // packet is left in the receive queue.
    void Close(bool notify);
    // Closes without notice and drops the data tree.
    void Release();

    // ---- Sending ----
    // Begins a packet in a per-thread slot; EndSend() sends it on this connection.
    static BinaryWriter& BeginSend(Packet id) { return BeginSend(static_cast<uint8_t>(id)); }
    static BinaryWriter& BeginSend(uint8_t id);
    void EndSend();
    // Sends the bytes from the buffer's read position (a buffer still being written is ended
    // first and sent from 0); a send that has to wait keeps a use of its own. `instant` writes
    // at once, ahead of queued packets, for urgent messages such as an error to a peer that
    // is being dropped.
    void SendTcpPacket(const BufferRef& buffer, bool instant = false);
    // Writes what waits in the outgoing queue now instead of at the end of the send scope.
    void Flush();

    // ---- Receiving ----
    // Starts receiving on the connected socket (server side: adopt an accepted socket).
    void StartReceiving();
    void StartReceiving(Socket socket);
    // The next received packet, positioned at its identifier.
    bool ReceivePacket(BufferRef& buffer);
    // Empties `out`, then takes up to `max` received packets into it at once, in order;
    // returns how many.
    size_t ReceivePackets(PacketSlice& out, size_t max);

    // ---- Handshake ----
    // Server side: checks a RequestID packet (reader at its identifier) and takes the name and
    // data tree from it. False, with nothing changed, for anything else.
    bool VerifyRequestID(BinaryReader& reader);
    // Server side: takes the next id of the server's counter when none is assigned.
    void AssignID(PlayerIdCounter& ids);
    // Client side: sends RequestID (version, name or "Guest", data tree); done by the connect
    // itself, and by owners of an in-process link.
    void SendRequestID();
    // Client side: checks the server's answer. On failure the connection is closed and one
    // Error packet with the reason is all that is left in the receive queue.
    bool VerifyResponseID(Packet packet, BinaryReader& reader);

    // ---- Errors ----
    // Queues an Error packet with `text` for the owner, in order with received packets.
    void AddError(std::string_view text);
    void AddError(BufferRef buffer, std::string_view text);
    // As AddError(text), and writes the failure to the error log files.
    void AddError(const std::error_code& error);
    // Sends an Error packet to the peer at once.
    void SendError(std::string_view text);

    // Lines prefixed with this connection's identity "[id] name (address, aliases): ".
    void Log(std::string_view message, std::string_view stack = {}, bool logInFile = false) const;
    void LogError(std::string_view message, std::string_view stack = {},
                  bool logInFile = true) const;

  private:
    struct ConnectAttempt;
    class Pending;

    // A new attempt takes the place of `replaced` (if any) in one step, so that the connection
    // is never seen as not trying in between.
    bool ConnectToTcpEndPoint(const std::shared_ptr<ConnectAttempt>& replaced = nullptr);
    bool ConnectToFallback(const std::shared_ptr<ConnectAttempt>& replaced);
    void OnConnect(const std::shared_ptr<ConnectAttempt>& attempt, const std::error_code& error);
    void OnConnectTimeout(const std::shared_ptr<ConnectAttempt>& attempt);

    void ArmReceive(const std::shared_ptr<Socket>& socket);
    void OnReceive(const std::shared_ptr<Socket>& socket, const std::error_code& error,
                   size_t count);
    // Reads the socket again once the owner has taken half of a full receive queue.
    void ResumeReceiving();

    // Needs sendLock_ and the sending flag set.
    void StartSend();
    // Needs sendLock_. Writes the queue without waiting and leaves the rest to an asynchronous
    // send; true when a write failure closed the connection, so onClose is due.
    bool FlushLocked();
    // Needs sendLock_. False when the backlog limit was passed and the connection closed.
    bool Enqueue(BufferRef buffer);
    // Logs and runs onClose after Enqueue refused a buffer.
    void Shed(int32_t backlog);
    void OnSend(const std::shared_ptr<Socket>& socket, const std::shared_ptr<SendBatch>& batch,
                const std::error_code& error, size_t sent);
    void SendInstant(BufferRef buffer, std::unique_lock<std::mutex>& lock);
    // Where the state of an asynchronous read or write lives: in the connection's own slot when
    // the owner runs the context (and destroys the connection only after running what is left
    // of its work), on the heap for the shared workers.
    HandlerSlotAllocator<void> OperationSlot(HandlerSlot& slot) {
        return HandlerSlotAllocator<void>(ownerRuns_ ? &slot : nullptr);
    }
    // This thread runs context_ under a LoopScope and the socket was adopted on it.
    bool OnOwnLoop() const;
    void AppendToLoopOutput(const Buffer& buffer);
    // Needs sendLock_, on the loop. Writes the loop's bytes when nothing is queued ahead of
    // them, and queues what the socket does not take. True when a write failure closed the
    // connection; `shedBacklog` is set when the backlog limit refused them.
    bool WriteLoopOutputLocked(std::optional<int32_t>& shedBacklog);
    // Needs sendLock_. Queues the loop's bytes from `from` on; false when the backlog limit
    // refused them (`shedBacklog` set).
    bool QueueLoopOutputLocked(size_t from, std::optional<int32_t>& shedBacklog);
    void HandToPeer(const Buffer& buffer, const std::shared_ptr<PacketQueue>& peer);

    // A close caused by the transport (peer closed, receive or send failure, malformed data):
    // packets received before it stay queued and the Disconnect notice follows them.
    void CloseFromTransport();
    void Close(bool notify, bool keepReceived);
    // Needs sendLock_; true when something was open, so onClose is due.
    bool CloseLocked(bool notify, bool keepReceived);
    // Runs onClose after a close that found something open.
    void NotifyClosed(bool closed);
    static BufferRef MakeDisconnect();

    std::shared_ptr<PacketQueue> receiveQueue_;
    asio::io_context& context_;
    // The owner runs context_; no worker will run what is left of this connection's work.
    const bool ownerRuns_;

    // Connect attempts, target and fallback endpoints.
    mutable std::mutex connectLock_;
    std::vector<std::shared_ptr<ConnectAttempt>> connecting_;
    std::optional<IPEndPoint> tcpEndPoint_;
    std::optional<IPEndPoint> fallback_;

    // The socket and every call on it, the outgoing queue and closing. Taken before
    // receiveLock_ and the queue locks, after connectLock_.
    mutable std::mutex sendLock_;
    std::shared_ptr<Socket> socket_;
    bool socketConnected_ = false;
    std::deque<BufferRef> outgoing_;
    int32_t outgoingBytes_ = 0;
    // Reused by every write; replaced when a close leaves it with a send in flight.
    std::shared_ptr<SendBatch> batch_ = std::make_shared<SendBatch>();
    // The state of the write in flight, on an owner-run context (see OperationSlot).
    HandlerSlot sendSlot_;
    std::atomic<bool> sending_{false};
    // Listed in this thread's send scope, to be flushed when it ends.
    bool inScope_ = false;
    bool noDelay_ = false;

    // Frames the loop thread sent in its current scope, touched by that thread only.
    std::vector<uint8_t> loopOutput_;
    bool loopListed_ = false;
    // The socket was adopted on an owner-run context, whose thread may append to loopOutput_.
    std::atomic<bool> loopServed_{false};

    // Stream cutting; one receive is in flight at a time.
    mutable std::mutex receiveLock_;
    FrameCutter cutter_;
    std::array<uint8_t, kReceiveChunkSize> chunk_{};
    // The state of the read in flight, on an owner-run context (see OperationSlot).
    HandlerSlot receiveSlot_;
    // No receive is armed because the receive queue was full (set under sendLock_).
    std::atomic<bool> receivePaused_{false};

    // Completions still to run; the destructor waits for them.
    std::mutex pendingLock_;
    std::condition_variable pendingDone_;
    int32_t pending_ = 0;
    std::atomic<bool> destroying_{false};
};

}  // namespace VlmNET
