/*
 * Accepts connections asynchronously and parks their sockets in a list that the owner empties with
 * Take. Each listening period has its own State, shared with the accept in flight, so a completion
 * that arrives late finds live memory and a closed flag. One accept is pending at a time, and its
 * completion arms the next. The State's mutex covers the acceptor, the list and the flag.
 */
#include "net/server/tcp_listener.h"

#include <fmt/format.h>

#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {

// Shared with the pending accept, which may complete after the listener let go of it.
struct TcpListener::State : std::enable_shared_from_this<State> {
    explicit State(std::function<void()> onAccept)
        : acceptor(IoService::Context()), onAccept(std::move(onAccept)) {}

    // Call with the lock held. The handler keeps both the State and the socket alive until the
    // accept completes.
    void Arm() {
        auto socket = std::make_shared<asio::ip::tcp::socket>(IoService::Context());
        acceptor.async_accept(*socket, [self = shared_from_this(), socket](std::error_code e) {
            std::function<void()> notify;
            {
                std::lock_guard guard(self->lock);
                // Close ends the chain here: without this test a cancelled accept would arm
                // another on a closed acceptor.
                if (self->closed) return;
                // A failed accept adds no socket, but accepting goes on.
                if (!e) self->ready.push_back(std::move(*socket));
                notify = self->onAccept;
                self->Arm();
            }
            // Called after the lock is released, so that the callback may call Take or port, which
            // lock the same mutex.
            if (notify) notify();
        });
    }

    std::mutex lock;  // guards everything below, and every call on the acceptor
    asio::ip::tcp::acceptor acceptor;
    std::vector<asio::ip::tcp::socket> ready;
    std::function<void()> onAccept;
    bool closed = false;
};

TcpListener::TcpListener(std::function<void()> onAccept)
    : state_(std::make_shared<State>(std::move(onAccept))) {}

TcpListener::~TcpListener() {
    Close();
}

bool TcpListener::Start(const IPAddress& address, int32_t port, int32_t backlog) {
    Close();
    // A closed State stays closed, so every start needs a fresh one. If opening fails, state_
    // remains the closed one and port() gives 0.
    auto state = std::make_shared<State>(state_->onAccept);
    try {
        const asio::ip::tcp::endpoint ep(address, static_cast<uint16_t>(port));
        state->acceptor.open(ep.protocol());
        state->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        state->acceptor.bind(ep);
        state->acceptor.listen(backlog);
    } catch (const std::system_error& e) {
        Log::Error(fmt::format("Unable to listen to TCP port {}: {}", port, e.what()));
        return false;
    }
    std::lock_guard guard(state->lock);
    state->Arm();
    state_ = std::move(state);
    return true;
}

void TcpListener::Close() {
    std::lock_guard guard(state_->lock);
    state_->closed = true;
    std::error_code ignored;
    state_->acceptor.close(ignored);
    state_->ready.clear();
}

bool TcpListener::isListening() const {
    std::lock_guard guard(state_->lock);
    return !state_->closed && state_->acceptor.is_open();
}

int32_t TcpListener::port() const {
    std::lock_guard guard(state_->lock);
    if (state_->closed || !state_->acceptor.is_open()) return 0;
    std::error_code e;
    const auto ep = state_->acceptor.local_endpoint(e);
    return e ? 0 : ep.port();
}

std::vector<asio::ip::tcp::socket> TcpListener::Take() {
    std::lock_guard guard(state_->lock);
    // Leaves an empty list behind, so each socket is handed out once.
    return std::exchange(state_->ready, {});
}

}  // namespace VlmNET
