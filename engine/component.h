// Component: the base of every script attached to an Entity. Derive from it and override the
// lifecycle hooks; the World calls them on the main thread:
//
//   Awake        once, when the component first exists on an active entity (at AddComponent,
//                or when a scene or template under construction is complete)
//   OnEnable     each time it becomes enabled on an entity active in the hierarchy
//   Start        once, in the frame's start step, before its first FixedUpdate/Update
//   FixedUpdate  every fixed step;  Update  every frame;  LateUpdate  after all Updates
//   OnDisable    each time it stops being enabled and active (also just before OnDestroy)
//   OnDestroy    once, in the destroy sweep at the end of the frame it was destroyed in
//   OnApplicationPause(bool), OnApplicationQuit   to every awake component
//
// Create components with Entity::AddComponent; entity(), world() and the timed calls are
// usable from Awake on, not in the constructor.
// Owned by its Entity (hold a Ref<T>, not a pointer, across frames). A hook that throws is
// logged and the frame goes on. Timed calls (Invoke...) and routines started here belong to the
// component: destroying it cancels them; deactivating its entity stops its routines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/routine.h"

namespace engine {

class Entity;
class Transform;
class World;

class Component : public std::enable_shared_from_this<Component> {
  public:
    Component() = default;
    virtual ~Component() = default;
    Component& operator=(const Component&) = delete;

    // A copy of this component for a copied entity (World::Instantiate of an Entity), not yet
    // attached; null when the type cannot be copied. Derive from Copyable<T> to provide it.
    virtual std::shared_ptr<Component> Clone() const { return nullptr; }

    Entity& entity() const { return *entity_; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, and its entity active in the hierarchy.
    bool isActiveAndEnabled() const { return enableDelivered_; }
    // Destruction has been requested (it completes at the end of the frame).
    bool isDestroyed() const { return destroyRequested_; }

    // Calls `call` after `delay` seconds of engine time, keyed by `name`.
    void Invoke(std::string name, double delay, std::function<void()> call);
    // Calls `call` after `delay`, then every `rate` seconds; `rate` <= 0 is refused (logged).
    void InvokeRepeating(std::string name, double delay, double rate, std::function<void()> call);
    void CancelInvoke();
    void CancelInvoke(std::string_view name);
    bool IsInvoking() const;
    bool IsInvoking(std::string_view name) const;

    // Runs the routine to its first wait now; refused (logged, empty handle) while the entity
    // is inactive or the component destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

  protected:
    // Copies the settings (the enabled flag), never the lifecycle state or the entity.
    Component(const Component& other) : enable_shared_from_this(other), enabled_(other.enabled_) {}

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

  private:
    friend class Entity;
    friend class World;

    Entity* entity_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool waitingForConstruction_ = false;
    bool enableDelivered_ = false;
    bool startQueued_ = false;
    bool started_ = false;
    bool destroyRequested_ = false;
    bool destroyed_ = false;
};

// Makes a component type copyable by World::Instantiate(Entity&): its fields are copied with
// T's copy constructor. Refs and pointers are copied as they are, so a copy's reference to a
// part of the original still names the original's part.
template <typename T>
class Copyable : public Component {
  public:
    std::shared_ptr<Component> Clone() const override {
        return std::make_shared<T>(static_cast<const T&>(*this));
    }
};

}  // namespace engine
