/*
 * Forwards a component's calls to its entity and World. Timed calls and routines live in
 * World-wide schedulers, keyed by the component's pointer, which is how they are cancelled or
 * queried per component. All of it needs the entity to be attached.
 */
#include "engine/component.h"

#include <algorithm>

#include "engine/world.h"

namespace engine {

Transform& Component::transform() const {
    return entity_->transform();
}

World& Component::world() const {
    return entity_->world();
}

void Component::SetEnabled(bool enabled) {
    // Setting the same value again must not trigger another refresh.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    world().RefreshEnabled(*this);
}

void Component::Invoke(std::string name, double delay, std::function<void()> call) {
    if (destroyRequested_) return;
    World& w = world();
    // Due times are absolute: a delay of 3 at time 12 is due at 15, and a negative delay counts as
    // 0. The 0 after it means no repeat.
    w.invokes().Schedule(this, std::move(name), w.time().time() + std::max(0.0, delay), 0,
                         std::move(call));
}

void Component::InvokeRepeating(std::string name, double delay, double rate,
                                std::function<void()> call) {
    if (destroyRequested_) return;
    World& w = world();
    // This form also refuses NaN.
    if (!(rate > 0)) {
        w.log().Error("InvokeRepeating {} on {}: the repeat rate must be above 0", name,
                      entity_->name());
        return;
    }
    w.invokes().Schedule(this, std::move(name), w.time().time() + std::max(0.0, delay), rate,
                         std::move(call));
}

void Component::CancelInvoke() {
    world().invokes().Cancel(this);
}

void Component::CancelInvoke(std::string_view name) {
    world().invokes().Cancel(this, name);
}

bool Component::IsInvoking() const {
    return world().invokes().IsScheduled(this);
}

bool Component::IsInvoking(std::string_view name) const {
    return world().invokes().IsScheduled(this, name);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    World& w = world();
    // An empty handle tells the caller that nothing was started.
    if (destroyRequested_ || !entity_->activeInHierarchy()) {
        w.log().Error("Cannot start a routine on {}: the entity is inactive or destroyed",
                      entity_->name());
        return {};
    }
    return w.routines().Start(this, entity_->name(), std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) {
    world().routines().Stop(handle);
}

void Component::StopAllRoutines() {
    world().routines().StopAll(this);
}

}  // namespace engine
