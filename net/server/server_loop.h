// ServerLoop: one loop of the game server — the I/O context that runs its sockets' completions,
// the thread that runs its passes, the wake-up by which other threads rouse it, and the list of
// players that have work for the next pass. A pass reads every ready socket once, relays what
// came and writes each connection's share in one call when it ends.
//
// Threads: Start and Stop belong to the server's owner. Wake, MarkReady, Attach and Detach may be
// called from any thread (they take the loop's own small lock, never the server lock). Only
// the loop's thread (or the owner's Update when no thread runs) runs context(); other threads
// only create sockets on it. The loop knows nothing of the server's state: the pass it is given
// does the work, under whatever lock that needs.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/server/tcp_player.h"
#include "net/wire/service_thread.h"

namespace VlmNET {

class ServerLoop {
  public:
    ServerLoop() = default;
    ServerLoop(const ServerLoop&) = delete;
    ServerLoop& operator=(const ServerLoop&) = delete;

    // The context of the loop's sockets (listener, players, UDP).
    asio::io_context& context() { return io_; }

    // Runs `pass` on a thread of its own until Stop; `pass` returns whether it handled anything,
    // and the loop waits (at most 1 ms) for its sockets or a wake-up only when it did not.
    void Start(std::function<bool()> pass);
    void Stop();
    bool running() const { return thread_.running(); }

    // Rouses the loop for one more pass (any thread).
    void Wake();
    // Lists the player for the next pass and wakes the loop (any thread).
    void MarkReady(const std::shared_ptr<ReadySlot>& slot);
    // Points the slot at its player (served in `order` within a pass), or at nobody, so that a
    // late signal from a removed player finds nothing.
    void Attach(ReadySlot& slot, TcpPlayer* player, uint64_t order);
    void Detach(ReadySlot& slot) { Attach(slot, nullptr, slot.order); }
    // Detaches every slot and forgets the ready list.
    void DetachAll(const std::vector<std::unique_ptr<TcpPlayer>>& players);

    // At the start of a pass: signals from now on rouse the next one.
    void BeginPass();
    // The players listed since the last call, into `out` (emptied first, capacity kept).
    void TakeReady(std::vector<std::shared_ptr<ReadySlot>>& out);

  private:
    void Run(const std::function<bool()>& pass);

    // Declared first: it outlives every socket, and other threads wake the loop by posting to it.
    asio::io_context io_{1};
    asio::executor_work_guard<asio::io_context::executor_type> ioWork_{io_.get_executor()};
    std::mutex wakeLock_;
    bool wakePending_ = false;
    bool waiting_ = false;  // the loop waits in io_
    // Players whose queue was filled or whose connection closed since the last pass: an idle
    // player costs a pass nothing.
    std::vector<std::shared_ptr<ReadySlot>> ready_;
    ServiceThread thread_;
};

}  // namespace VlmNET
