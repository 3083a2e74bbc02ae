/*
 * Keeps one asynchronous accept pending on a listening socket and collects the accepted sockets
 * until the owner takes them. A completion stores its socket, arms the next accept and then wakes
 * the owner through onAccept; when descriptors run out, a timer delays the next accept instead.
 * Completions and the owner's calls meet under the lock in State. A closed State is not reopened:
 * Start builds a new one, and late completions of the old one see closed and end.
 */
#include "net/server/tcp_listener.h"

#include <fmt/format.h>

#include <asio/steady_timer.hpp>

#include "net/server/accept_backoff.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"

namespace VlmNET {

// Shared with the pending accept, which may complete after the listener let go of it.
struct TcpListener::State : std::enable_shared_from_this<State> {
    State(std::function<void()> onAccept, asio::io_context& context)
        : context(context), acceptor(context), retry(context), onAccept(std::move(onAccept)) {}

    // The caller holds lock. Asio never runs the completion inside async_accept itself, so taking
    // the non-recursive mutex there cannot deadlock with the caller.
    void Arm() {
        auto socket = std::make_shared<asio::ip::tcp::socket>(context);
        acceptor.async_accept(*socket, [self = shared_from_this(), socket](std::error_code e) {
            std::function<void()> notify;
            {
                std::lock_guard guard(self->lock);
                if (self->closed) return;
                // Copied here but called after the lock is released, because the owner may call
                // Take from it and Take needs the same mutex.
                notify = self->onAccept;
                // Arming again at once would only fail again while no descriptor is free, so the
                // next Arm waits for the timer.
                if (AcceptBackoff::IsExhaustion(e)) {
                    ++self->exhausted;
                    self->backoff.Failed(self->retry, [self] {
                        std::lock_guard retryGuard(self->lock);
                        if (!self->closed) self->Arm();
                    });
                } else {
                    if (!e) {
                        self->backoff.Succeeded();
                        self->ready.push_back(std::move(*socket));
                    }
                    self->Arm();
                }
            }
            if (notify) notify();
        });
    }

    asio::io_context& context;
    std::mutex lock;  // guards everything below, and every call on the acceptor
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    AcceptBackoff backoff;
    int32_t exhausted = 0;
    std::vector<asio::ip::tcp::socket> ready;
    std::function<void()> onAccept;
    bool closed = false;
};

TcpListener::TcpListener(std::function<void()> onAccept, asio::io_context* context)
    : state_(std::make_shared<State>(std::move(onAccept),
                                     context ? *context : IoService::Context())) {}

TcpListener::~TcpListener() {
    Close();
}

bool TcpListener::Start(const IPAddress& address, int32_t port, int32_t backlog) {
    Close();
    auto state = std::make_shared<State>(state_->onAccept, state_->context);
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
    // Held until return, so a connection accepted right away cannot reach onAccept before state_
    // points to the new state that Take must read.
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
    state_->retry.cancel();
    // Closes the sockets that were accepted but never taken.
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
    int32_t exhausted = 0;
    return Take(exhausted);
}

std::vector<asio::ip::tcp::socket> TcpListener::Take(int32_t& exhausted) {
    std::lock_guard guard(state_->lock);
    exhausted = std::exchange(state_->exhausted, 0);
    return std::exchange(state_->ready, {});
}

}  // namespace VlmNET
