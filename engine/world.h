// World: one app instance's engine — its entities and components, the frame loop, time, scenes,
// templates, timers, routines, stored settings, texts, a random source, log and application
// switches. Several Worlds may live in one process (tests, headless bots); each is independent.
// A World and everything in it belong to the thread that ticks it.
//
// One Tick runs one frame, in this order:
//   1. time        the clock is read; time, deltaTime and frameCount advance
//   2. frame start FramePhase::FrameStart callbacks (input polling)
//   3. start       Start of every component enabled since the last start step, in the order
//                  they were enabled (ones enabled by a Start also start in this step)
//   4. fixed steps while a fixed step is due: FixedUpdate of every started component, then
//                  FramePhase::FixedStep callbacks (the physics step)
//   5. update      Update of every started component, then FramePhase::Update callbacks
//   6. timers      Invoke/InvokeRepeating calls and delayed Destroys that are due, then
//                  routines whose wait ended
//   7. late update LateUpdate of every started component, then FramePhase::LateUpdate callbacks
//   8. end of frame routines waiting for EndOfFrame
//   9. destroy     OnDisable/OnDestroy of everything destroyed this frame; it is then removed
//   10. scenes     pending scene loads: the old scene goes, the new one is built and its
//                  components get Awake/OnEnable — so they have run Start before anyone's
//                  Update of the next frame
//   11. settings   changed stored settings are written; a requested quit is delivered
//   12. frame end  FramePhase::FrameEnd callbacks (rendering)
// Components are visited in the order they were added. A hook that throws is logged and the
// frame goes on.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/application.h"
#include "engine/clock.h"
#include "engine/entity.h"
#include "engine/invoke_scheduler.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/random.h"
#include "engine/ref.h"
#include "engine/routine_scheduler.h"
#include "engine/scene_manager.h"
#include "engine/settings_store.h"
#include "engine/template_registry.h"
#include "engine/time.h"

namespace engine {

struct WorldOptions {
    // Time source; null makes the World use real time. Must outlive the World.
    Clock* clock = nullptr;
    // The app's data folder (stored settings and other files); empty keeps settings in memory.
    std::filesystem::path dataFolder{};
    // Name of the settings file inside the data folder.
    std::string settingsFile = "settings.txt";
};

// Where engine subsystems (physics, input, rendering) hook into the frame; see the order above.
enum class FramePhase { FrameStart, FixedStep, Update, LateUpdate, FrameEnd };

class World {
  public:
    explicit World(WorldOptions options = {});
    // Shuts down: delivers OnApplicationQuit (when not delivered yet), destroys every entity
    // with its hooks, and saves the settings.
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The World being ticked, built or set by a Scope on this thread; null when none. Lets
    // class-wide facades reach their app instance.
    static World* Current();
    class Scope {
      public:
        explicit Scope(World& world);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        World* previous_;
    };

    // --- frame loop -------------------------------------------------------------------------
    // Runs one frame (see the order above). Not re-entrant: a Tick from inside a hook is
    // refused and logged.
    void Tick();
    // Ticks until quitting, pacing frames to the application's target frame rate through the
    // clock. `maxFrames` > 0 bounds the run. Returns the frames run.
    int64_t Run(int64_t maxFrames = 0);

    using CallbackId = uint64_t;
    CallbackId AddFrameCallback(FramePhase phase, std::function<void()> callback);
    void RemoveFrameCallback(CallbackId id);

    // Runs `call` (a hook of `target`, such as a contact callback of the physics layer) the way
    // the World runs its own hooks: with this World current and exceptions logged under `hook`.
    void Dispatch(Component& target, const char* hook, const std::function<void()>& call);

    // Delivers OnApplicationPause to every awake component; pausing also saves the settings.
    void SetApplicationPaused(bool paused);
    bool isApplicationPaused() const { return paused_; }

    // --- entities ---------------------------------------------------------------------------
    // A new active root entity in the active scene. During a hook it gets its components'
    // Awake at once; inside a scene or template builder, when the builder is done.
    Entity& CreateEntity(std::string name = "Entity", Entity* parent = nullptr);

    // Destruction is deferred to the destroy step of this frame (the objects stop receiving
    // updates at once). Destroying an entity destroys its children and components.
    void Destroy(Entity& entity);
    void Destroy(Component& component);
    // Destroys after `delay` seconds of engine time (a Destroy when it is still there).
    void Destroy(Entity& entity, double delay);

    // Keeps the entity's root across scene loads.
    void DontDestroyOnLoad(Entity& entity);
    // Moves the entity's root into the named scene (destroyed when that scene unloads).
    void MoveToScene(Entity& entity, std::string_view scene);

    // The first active entity named `name`; a '/'-separated path names a root then children.
    Entity* Find(std::string_view name) const;
    // Root entities, in creation order (destroyed ones excluded).
    std::vector<Entity*> roots() const;

    template <typename T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (Component* c : components_) {
            if (!Visible(*c, includeInactive)) continue;
            if (auto* t = dynamic_cast<T*>(c)) return t;
        }
        return nullptr;
    }
    template <typename T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Component* c : components_) {
            if (!Visible(*c, includeInactive)) continue;
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        }
        return out;
    }

    // --- templates --------------------------------------------------------------------------
    // A copy of the template at `path`, placed at a world position and rotation, under
    // `parent` when given. Null (logged) for an unknown path or a builder that throws.
    Entity* Instantiate(std::string_view path, Vec3 position = {}, Quat rotation = {},
                        Entity* parent = nullptr);
    // The same from a template handle; null (logged) for an invalid one.
    Entity* Instantiate(const Template& original, Vec3 position = {}, Quat rotation = {},
                        Entity* parent = nullptr);
    // A copy of a live entity and its children (names, tags, active flags, local transforms,
    // and every component whose type provides Clone; others are skipped with a warning),
    // placed like a template copy. The copy's components wake once it is complete.
    // Null (logged) for an entity of another World or one being destroyed.
    Entity* Instantiate(const Entity& original, Vec3 position = {}, Quat rotation = {},
                        Entity* parent = nullptr);
    TemplateRegistry& templates() { return templates_; }

    // --- services ---------------------------------------------------------------------------
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Clock& clock() { return *clock_; }
    SceneManager& scenes() { return scenes_; }
    InvokeScheduler& invokes() { return invokes_; }
    RoutineScheduler& routines() { return routines_; }
    SettingsStore& settings() { return settings_; }
    Localization& localization() { return localization_; }
    Application& application() { return application_; }
    Log& log() { return log_; }
    const Log& log() const { return log_; }
    // This app's random source: seeded from the system unless Seed is called, never shared
    // with another World.
    Random& random() { return random_; }

    // A routine owned by the World itself (stopped only by StopRoutine or shutdown).
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle) { routines_.Stop(handle); }

    // One object of type T per World, made on first use as T(World&) and destroyed with the
    // World, after its entities and in reverse order of creation. For per-app state of other
    // modules (physics, the networking facade).
    template <typename T>
    T& Service() {
        auto& slot = services_[std::type_index(typeid(T))];
        if (!slot) {
            auto made = std::make_shared<T>(*this);
            slot = made;
            serviceOrder_.push_back(made);
        }
        return *static_cast<T*>(slot.get());
    }
    template <typename T>
    T* FindService() const {
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // True inside a scene or template builder.
    bool isBuilding() const { return buildDepth_ > 0; }

  private:
    friend class Entity;
    friend class Component;
    friend class SceneManager;

    static bool Visible(const Component& c, bool includeInactive) {
        return !c.destroyRequested_ && (includeInactive || c.entity().activeInHierarchy());
    }

    // Lifecycle plumbing used by Entity and Component.
    void OnComponentAttached(Component& component);
    void Awaken(Component& component);
    void RefreshEnabled(Component& component);
    void RefreshEnabledTree(Entity& entity);
    void MarkDestroyed(Entity& entity);
    void MarkDestroyed(Component& component);

    // Builders (scenes, templates) defer Awake until the whole build is done.
    void BeginBuild() { ++buildDepth_; }
    void EndBuild();

    template <typename Hook>
    void Call(Component& component, const char* hook, Hook&& call);
    void CallOnStarted(const char* hook, void (Component::*method)());
    void RunFrameCallbacks(FramePhase phase);
    void RunStarts();
    void Sweep();
    void Release(Entity& entity);
    void DeliverQuit();
    void Shutdown();
    Entity& CopyTree(const Entity& from, Entity* parent);
    // Destroys every root not in the kept scene (the scene step of a load).
    void UnloadScenes();

    struct FrameCallback {
        CallbackId id;
        FramePhase phase;
        std::function<void()> call;
    };

    Log log_;
    Random random_;
    std::unique_ptr<Clock> ownedClock_;
    Clock* clock_;
    Time time_;
    Application application_;
    SettingsStore settings_;
    Localization localization_;
    InvokeScheduler invokes_;
    RoutineScheduler routines_;
    TemplateRegistry templates_;
    SceneManager scenes_;

    std::vector<std::shared_ptr<Entity>> entities_;  // every live entity, creation order
    std::vector<Component*> components_;             // every live component, add order
    std::vector<Ref<Component>> startQueue_;
    std::vector<Component*> pendingAwake_;  // added during a build
    std::vector<FrameCallback> frameCallbacks_;
    CallbackId nextCallbackId_ = 1;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    std::vector<std::shared_ptr<void>> serviceOrder_;
    bool destroyPending_ = false;
    bool ticking_ = false;
    bool paused_ = false;
    bool shutDown_ = false;
    int buildDepth_ = 0;
    int hookDepth_ = 0;
    double lastFailedSave_ = -1e9;
};

}  // namespace engine
