// Animator: the animation state of an entity as game code sets it — named flags ("Moving",
// "Falling", "Dead"), numbers, and one-shot states ("MeleeAttack") that run for their length
// and end — with a playback speed. Procedural visuals (StickFigure) draw from it.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/component.h"

namespace engine {

class Animator : public Component {
  public:
    float speed = 1;

    void SetBool(std::string_view name, bool value) { bools_[std::string(name)] = value; }
    bool GetBool(std::string_view name) const;
    void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
    float GetFloat(std::string_view name) const;

    // Starts a one-shot state from its beginning; it ends after `length` seconds of
    // animation time.
    void Play(std::string_view state, float length = 0.3f);
    // The running one-shot state, or "" when none.
    const std::string& state() const { return state_; }
    // 0..1 through the running one-shot state.
    float stateProgress() const { return stateLength_ > 0 ? stateTime_ / stateLength_ : 0; }
    // Animation time, advanced by frame time × speed: the phase of cycles such as running.
    float time() const { return time_; }

  protected:
    void Update() override;

  private:
    std::map<std::string, bool, std::less<>> bools_;
    std::map<std::string, float, std::less<>> floats_;
    std::string state_;
    float stateTime_ = 0;
    float stateLength_ = 0;
    float time_ = 0;
};

}  // namespace engine
