// ScriptedInput: feeds an Input from a timetable of frames, for tests, demos and headless runs.
// Frames count from its creation: frame 1 is the first one begun after it. Actions for frame N
// run at the start of frame N, before that frame's events apply, so a press scheduled for
// frame N reads as down in frame N. Main thread only; keep it alive as
// long as its Input's World ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "engine/input/input.h"

namespace engine {

class ScriptedInput {
  public:
    explicit ScriptedInput(Input& input);

    void At(int64_t frame, std::function<void(Input&)> action);
    void PressAt(int64_t frame, Key key);
    void ReleaseAt(int64_t frame, Key key);
    // Pressed in `frame`, released `frames` later.
    void HoldAt(int64_t frame, Key key, int64_t frames);

  private:
    struct Timetable {
        std::multimap<int64_t, std::function<void(Input&)>> actions;
        int64_t frame = 0;
    };
    // Shared with the source registered on the Input, which counts the frames.
    std::shared_ptr<Timetable> table_;
};

}  // namespace engine
