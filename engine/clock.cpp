/*
 * Reads the monotonic clock as fractional seconds, and sleeps the calling thread for whatever
 * remains until a deadline.
 */
#include "engine/clock.h"

#include <chrono>
#include <thread>

namespace engine {

double SteadyClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::SleepUntil(double seconds) {
    double wait = seconds - Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

}  // namespace engine
