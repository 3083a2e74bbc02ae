/*
 * Supplies wall-clock ticks from the system or an injected function, and steady milliseconds that
 * ignore the injection. An atomic flag spares callers the lock while no function is set.
 */
#include "net/wire/clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace VlmNET::Clock {
namespace {

struct Source {
    std::mutex lock;
    std::shared_ptr<std::function<int64_t()>> fn;
};

Source& TheSource() {
    static Source s;
    return s;
}

std::atomic<bool> custom{false};

}  // namespace

int64_t UtcTicks() {
    if (custom.load(std::memory_order_acquire)) {
        std::shared_ptr<std::function<int64_t()>> fn;
        {
            std::lock_guard guard(TheSource().lock);
            // The copy keeps the function alive if it is replaced meanwhile, and calling it
            // outside the lock lets it use this clock itself.
            fn = TheSource().fn;
        }
        if (fn) return (*fn)();
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochTicks +
           std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetSource(std::function<int64_t()> utcTicks) {
    std::lock_guard guard(TheSource().lock);
    // Must precede the move below, which leaves utcTicks unspecified.
    custom.store(static_cast<bool>(utcTicks), std::memory_order_release);
    TheSource().fn =
        utcTicks ? std::make_shared<std::function<int64_t()>>(std::move(utcTicks)) : nullptr;
}

}  // namespace VlmNET::Clock
