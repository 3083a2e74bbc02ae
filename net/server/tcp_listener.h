// TcpListener: a listening TCP socket whose accepted connections wait until the owner's loop
// takes them, so that the loop never blocks on accept. The accept completions run on the
// socket layer's threads. Start and Close must not overlap other calls; port, isListening and
// Take may then be called from any thread.
#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/wire/tools.h"

namespace VlmNET {

class TcpListener {
  public:
    // `onAccept` (optional) runs on a socket-layer thread after each accepted connection, and
    // after an accept that failed for want of descriptors. Sockets belong to `context`, the
    // socket layer's own when none is given.
    explicit TcpListener(std::function<void()> onAccept = {}, asio::io_context* context = nullptr);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds `address`:`port` (0: any free port) and listens; false (after an error log line)
    // when the port cannot be opened.
    bool Start(const IPAddress& address, int32_t port, int32_t backlog);
    void Close();
    bool isListening() const;
    // The bound port, 0 when not listening.
    int32_t port() const;
    // The connections accepted since the last call.
    std::vector<asio::ip::tcp::socket> Take();
    // The same, and in `exhausted` the accepts that failed for want of descriptors since the
    // last call. The listener waits before it tries again (AcceptBackoff); the owner may free
    // a descriptor meanwhile.
    std::vector<asio::ip::tcp::socket> Take(int32_t& exhausted);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace VlmNET
