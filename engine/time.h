// Frame timing of one World: engine time, frame delta, fixed step, frame count and real time.
// Owned by the World, which advances it at the start of every frame from its Clock; game code
// reads it. Main thread only.
//
// Engine time advances by the frame delta, which is capped at maximumDeltaTime so that a stall
// (a debugger, a slow load) does not unleash a burst of fixed steps. Real time is uncapped.
// While fixed steps run, deltaTime() answers the fixed delta, so step code can use either.
#pragma once

#include <cstdint>

namespace engine {

class Time {
  public:
    explicit Time(double clockStart) : clockStart_(clockStart), lastClock_(clockStart) {}

    double time() const { return time_; }
    double deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
    double fixedDeltaTime() const { return fixedDeltaTime_; }
    double fixedTime() const { return fixedTime_; }
    double maximumDeltaTime() const { return maximumDeltaTime_; }
    // Frames begun so far; 1 during the first Tick.
    int64_t frameCount() const { return frameCount_; }
    double realtimeSinceStartup() const { return realtime_; }
    bool inFixedStep() const { return inFixedStep_; }

    // Values <= 0 are ignored.
    void SetFixedDeltaTime(double seconds) {
        if (seconds > 0) fixedDeltaTime_ = seconds;
    }
    void SetMaximumDeltaTime(double seconds) {
        if (seconds > 0) maximumDeltaTime_ = seconds;
    }

    // Called by the World.
    void BeginFrame(double clockNow);
    // True while another fixed step is due this frame; enters it.
    bool BeginFixedStep();
    void EndFixedSteps() { inFixedStep_ = false; }

  private:
    double clockStart_;
    double lastClock_;
    double time_ = 0;
    double deltaTime_ = 0;
    double fixedDeltaTime_ = 0.02;
    double fixedTime_ = 0;
    double maximumDeltaTime_ = 1.0 / 3.0;
    double realtime_ = 0;
    int64_t frameCount_ = 0;
    bool inFixedStep_ = false;
};

}  // namespace engine
