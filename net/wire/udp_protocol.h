// UdpProtocol: one UDP endpoint. Every datagram carries exactly one frame (length, identifier,
// payload), so received datagrams are handled like TCP packets.
//
// Receiving and sending are asynchronous on the socket layer's worker threads: received frames
// wait in an incoming queue until the owner takes them with ReceivePacket; sends go through an
// outgoing queue with at most one send in flight. Socket failures reach the owner as Error
// frames in the incoming queue. Start, Stop, Send, Broadcast and ReceivePacket belong to the
// owner's thread. The object may be destroyed at any time; late completions are ignored.
//
// Constructed with a context that the owner runs itself (a server loop), the socket is served
// on the owner's thread instead: a readiness wait completes there, ReceivePacket reads what the
// socket holds in batches, and Send hands frames to the system at once (or, inside a
// SendScope, in batches of 64, the last when the scope ends); only a send the socket cannot
// take waits for an asynchronous completion, again on the owner's context.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/wire/buffer.h"
#include "net/wire/datagram.h"
#include "net/wire/tools.h"

namespace VlmNET {

class UdpProtocol {
public:
    // Settings of one endpoint. Its owner sets them before Start; they are not changed while
    // it runs.
    struct Options {
        // What Start(port) binds to.
        IPAddress bindInterface = asio::ip::address_v4::any();
        // LAN broadcasts go to the multicast group (else to the broadcast address).
        bool useMulticasting = true;
        IPAddress multicastIP = asio::ip::make_address_v4("224.168.100.17");
        // Tests point it at loopback.
        IPAddress broadcastIP = asio::ip::address_v4::broadcast();
    };
    Options options;

    static constexpr int kReceiveSize = 8192;
    // Datagrams waiting to be sent beyond this are dropped: a sender that outpaces the socket
    // loses datagrams, as on any network, instead of memory without bound.
    static constexpr size_t kMaxQueuedDatagrams = 8192;

    explicit UdpProtocol(std::string name = "UDP Protocol");
    // Completions run on `context`, which the owner runs on its own thread and which outlives
    // this object.
    UdpProtocol(std::string name, asio::io_context& context);
    ~UdpProtocol();
    UdpProtocol(const UdpProtocol&) = delete;
    UdpProtocol& operator=(const UdpProtocol&) = delete;

    const std::string& name() const { return name_; }
    // -1 not started, 0 sending only, above 0 bound and receiving.
    int32_t port() const;
    bool isActive() const { return port() != -1; }
    int32_t listeningPort() const { return port() < 0 ? 0 : port(); }

    bool Start() { return Start(0); }
    bool Start(int32_t port) { return Start(port, options.bindInterface); }
    bool Start(int32_t port, const IPAddress& address);
    void Stop();

    // Takes the oldest received frame into `buffer`, positioned at its identifier. False when
    // nothing is queued.
    bool ReceivePacket(BufferRef& buffer, std::optional<IPEndPoint>& source);
    // Queues a finished frame for `target`, keeping a use of its own; with kMaxQueuedDatagrams
    // already waiting, the frame is dropped.
    void Send(const BufferRef& buffer, const IPEndPoint& target);
    size_t queuedDatagrams() const;
    // Sends a finished frame to the local network at once (multicast group or broadcast).
    void Broadcast(const Buffer& buffer, int32_t port);
    void SendEmptyPacket(const IPEndPoint& target);
    // Queues an Error frame holding `text` as if it had been received from `source`.
    void Error(const std::optional<IPEndPoint>& source, std::string_view text);

    // While one exists, sends of an owner-run protocol leave in whole batches, in order, and
    // the rest when the last scope ends: a loop pass's datagrams in few system calls.
    class SendScope {
      public:
        explicit SendScope(UdpProtocol& protocol);
        ~SendScope();
        SendScope(const SendScope&) = delete;
        SendScope& operator=(const SendScope&) = delete;

      private:
        UdpProtocol& protocol_;
    };

    struct Impl;

private:
    std::string name_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace VlmNET
