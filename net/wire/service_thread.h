// ServiceThread: the thread that runs a service's loop (a game server, a lobby) from Start to
// Stop. The loop body asks stopping() between passes. Start and Stop are the owner's calls and
// must not overlap; stopping() may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace VlmNET {

class ServiceThread {
  public:
    ServiceThread() = default;
    ~ServiceThread() { Stop(); }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // Runs `loop` on a new thread (named like every thread of the layer); `loop` returns once
    // stopping() is true.
    void Start(std::function<void()> loop);
    // Raises stopping(), lets `wake` (optional) rouse a loop that waits, and joins the thread;
    // called from the thread itself, it lets the thread finish on its own instead.
    void Stop(const std::function<void()>& wake = {});
    bool running() const { return thread_.joinable(); }
    bool stopping() const { return stop_; }

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The loop of a service that polls: `pass` every millisecond until the thread stops.
void RunEveryMillisecond(const ServiceThread& thread, const std::function<void()>& pass);

}  // namespace VlmNET
