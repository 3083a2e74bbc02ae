// AcceptBackoff: what a listener does when accepting fails for want of descriptors or memory.
// Accepting again at once fails the same way at full speed (the connection stays queued in
// the kernel), so the listener waits, twice as long after each failure in a row, until one
// succeeds; the owner meanwhile frees a descriptor of its own choosing.
#pragma once

#include <algorithm>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <system_error>

namespace VlmNET {

class AcceptBackoff {
  public:
    static constexpr std::chrono::milliseconds kFirst{50};
    static constexpr std::chrono::milliseconds kLongest{1000};

    static bool IsExhaustion(const std::error_code& e) {
        return e == asio::error::no_descriptors || e == std::errc::too_many_files_open_in_system ||
               e == asio::error::no_buffer_space || e == asio::error::no_memory;
    }

    // After a failure: runs `again` on `timer` once the wait is over, unless it is cancelled.
    template <typename Again>
    void Failed(asio::steady_timer& timer, Again again) {
        timer.expires_after(next_);
        next_ = std::min(next_ * 2, kLongest);
        timer.async_wait([again = std::move(again)](std::error_code e) {
            if (!e) again();
        });
    }
    void Succeeded() { next_ = kFirst; }

  private:
    std::chrono::milliseconds next_ = kFirst;
};

}  // namespace VlmNET
