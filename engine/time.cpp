#include "engine/time.h"

#include <algorithm>

namespace engine {

void Time::BeginFrame(double clockNow) {
    // A clock that steps back must not run time backwards.
    double delta = std::max(0.0, clockNow - lastClock_);
    lastClock_ = std::max(lastClock_, clockNow);
    deltaTime_ = std::min(delta, maximumDeltaTime_);
    time_ += deltaTime_;
    realtime_ = lastClock_ - clockStart_;
    ++frameCount_;
}

bool Time::BeginFixedStep() {
    // The tolerance keeps 0.02 s frames from missing steps to rounding.
    if (fixedTime_ + fixedDeltaTime_ > time_ + 1e-9) {
        inFixedStep_ = false;
        return false;
    }
    fixedTime_ += fixedDeltaTime_;
    inFixedStep_ = true;
    return true;
}

}  // namespace engine
