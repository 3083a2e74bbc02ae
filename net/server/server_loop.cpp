#include "net/server/server_loop.h"

#include <asio/post.hpp>
#include <chrono>

namespace VlmNET {

void ServerLoop::Start(std::function<bool()> pass) {
    thread_.Start([this, pass = std::move(pass)] { Run(pass); });
}

void ServerLoop::Stop() {
    thread_.Stop([this] { Wake(); });
}

void ServerLoop::Wake() {
    {
        std::lock_guard guard(wakeLock_);
        // Every received frame signals; only the first one after a pass began, and only when
        // the loop is waiting, costs a wake-up.
        if (wakePending_) return;
        wakePending_ = true;
        if (!waiting_) return;
    }
    // A completion that the waiting loop runs itself ends the wait anyway.
    if (io_.get_executor().running_in_this_thread()) return;
    asio::post(io_, [] {});
}

void ServerLoop::Run(const std::function<bool()>& pass) {
    while (!thread_.stopping()) {
        // Under load a pass takes longer, so each read and each write carries more frames; at
        // rest a frame waits for nothing.
        if (pass()) continue;
        {
            std::lock_guard guard(wakeLock_);
            if (wakePending_ || thread_.stopping()) continue;
            waiting_ = true;
        }
        // Sleeps until a socket of the loop is ready or another thread posts a wake-up; what
        // became ready is handled by the next pass.
        io_.run_one_for(std::chrono::milliseconds(1));
        std::lock_guard guard(wakeLock_);
        waiting_ = false;
    }
}

void ServerLoop::MarkReady(const std::shared_ptr<ReadySlot>& slot) {
    {
        std::lock_guard guard(wakeLock_);
        if (!slot->player || slot->listed) return;
        slot->listed = true;
        ready_.push_back(slot);
    }
    Wake();
}

void ServerLoop::Attach(ReadySlot& slot, TcpPlayer* player, uint64_t order) {
    std::lock_guard guard(wakeLock_);
    slot.player = player;
    slot.order = order;
}

void ServerLoop::DetachAll(const std::vector<std::unique_ptr<TcpPlayer>>& players) {
    std::lock_guard guard(wakeLock_);
    for (const auto& p : players) p->readySlot->player = nullptr;
    ready_.clear();
}

void ServerLoop::BeginPass() {
    std::lock_guard guard(wakeLock_);
    wakePending_ = false;
}

void ServerLoop::TakeReady(std::vector<std::shared_ptr<ReadySlot>>& out) {
    out.clear();
    std::lock_guard guard(wakeLock_);
    out.swap(ready_);
    for (const auto& slot : out) slot->listed = false;
}

}  // namespace VlmNET
