// Loopback helpers for the transport tests: a listener on a run-time port, bounded waits for
// packets, and a listener that never completes a handshake (its accept queue is full).
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/io_service.h"
#include "net/wire/tcp_protocol.h"

namespace VlmNET::testing {

inline IPEndPoint ToEndPoint(const asio::ip::tcp::endpoint& ep) {
    return {ep.address(), ep.port()};
}

// Polls until `done` holds or `timeout` passes.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The next packet of `p`, or null after `timeout`.
inline BufferRef NextPacket(TcpProtocol& p,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    BufferRef b;
    WaitUntil([&] { return p.ReceivePacket(b); }, timeout);
    return b;
}

// Identifier of a received packet; the reader then stands at the payload.
inline Packet ReadId(Buffer& b) {
    return static_cast<Packet>(b.BeginReading().ReadByte());
}

class Listener {
  public:
    explicit Listener(const char* address = "127.0.0.1", int backlog = 16)
        : acceptor_(IoService::Context()) {
        const asio::ip::tcp::endpoint ep(asio::ip::make_address(address), 0);
        acceptor_.open(ep.protocol());
        acceptor_.bind(ep);
        acceptor_.listen(backlog);
    }
    IPEndPoint endpoint() const { return ToEndPoint(acceptor_.local_endpoint()); }

    // The next accepted socket, or none within the timeout.
    std::optional<asio::ip::tcp::socket> Accept(
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto socket = std::make_shared<asio::ip::tcp::socket>(IoService::Context());
        auto done = std::make_shared<std::promise<std::error_code>>();
        auto result = done->get_future();
        acceptor_.async_accept(*socket, [done](const std::error_code& e) { done->set_value(e); });
        if (result.wait_for(timeout) != std::future_status::ready) {
            acceptor_.cancel();
            result.wait();
            return std::nullopt;
        }
        if (result.get()) return std::nullopt;
        return std::move(*socket);
    }
    // A server-side connection receiving on the next accepted socket.
    std::unique_ptr<TcpProtocol> AcceptProtocol(const TcpProtocol::Options& options = {}) {
        auto socket = Accept();
        if (!socket) return nullptr;
        auto p = std::make_unique<TcpProtocol>();
        p->options = options;
        p->StartReceiving(std::move(*socket));
        return p;
    }

  private:
    asio::ip::tcp::acceptor acceptor_;
};

// A listener that accepts nothing and whose queue is full, so new connects never complete.
class BlackHole {
  public:
    BlackHole() : listener_("127.0.0.1", 0) {
        for (int i = 0; i < 4; ++i) {
            auto s = std::make_unique<asio::ip::tcp::socket>(IoService::Context());
            auto done = std::make_shared<std::promise<void>>();
            auto result = done->get_future();
            s->async_connect({listener_.endpoint().address, listener_.endpoint().port},
                             [done](const std::error_code&) { done->set_value(); });
            const bool completed =
                result.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
            fillers_.push_back(std::move(s));
            if (!completed) break;
        }
    }
    ~BlackHole() {
        for (auto& s : fillers_) {
            std::error_code ignored;
            s->close(ignored);
        }
    }
    IPEndPoint endpoint() const { return listener_.endpoint(); }

  private:
    Listener listener_;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers_;
};

// A port on 127.0.0.1 that refuses connects for as long as this lives: bound without listening
// (and without address reuse), so no test running beside it can take the port meanwhile, as it
// could a port that was merely free a moment ago.
class ClosedPort {
  public:
    ClosedPort() : socket_(IoService::Context()) {
        socket_.open(asio::ip::tcp::v4());
        socket_.bind({asio::ip::make_address("127.0.0.1"), 0});
    }
    IPEndPoint endpoint() const { return ToEndPoint(socket_.local_endpoint()); }
    operator IPEndPoint() const { return endpoint(); }
    std::string text() const { return "127.0.0.1:" + std::to_string(endpoint().port); }

  private:
    asio::ip::tcp::socket socket_;
};

}  // namespace VlmNET::testing
