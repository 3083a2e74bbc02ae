/*
 * Keeps named flags and numbers, and runs one timed state at a time on a clock scaled by `speed`.
 */
#include "engine/render/animator.h"

#include "engine/world.h"

namespace engine {

bool Animator::GetBool(std::string_view name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

float Animator::GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0 : it->second;
}

void Animator::Play(std::string_view state, float length) {
    state_ = state;
    stateTime_ = 0;
    // A length of zero or less falls back to 0.3 s.
    stateLength_ = length > 0 ? length : 0.3f;
}

void Animator::Update() {
    float dt = static_cast<float>(world().time().deltaTime()) * speed;
    time_ += dt;
    // time_ has already advanced, so cycles go on with no state running.
    if (state_.empty()) return;
    stateTime_ += dt;
    if (stateTime_ >= stateLength_) {
        state_.clear();
        stateTime_ = stateLength_ = 0;
    }
}

}  // namespace engine
