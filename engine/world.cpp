/*
 * Runs an app instance: it creates, wakes, updates and destroys entities and components, frame by
 * frame. A component moves forward through flags: attached, awoken, enabled, queued for Start,
 * started, marked destroyed, swept; the loops test these flags before they call a hook. Hooks go
 * through Call, which makes the World current and logs exceptions. Destruction has two halves:
 * MarkDestroyed flags objects at once, and Sweep later runs the last hooks and frees them, so
 * pointers held by a running loop stay valid. Builds hold back Awake until the outermost EndBuild.
 */
#include "engine/world.h"

#include <cxxabi.h>

#include <algorithm>
#include <exception>
#include <typeinfo>

namespace engine {

namespace {

// Kept per thread, so Worlds ticked on different threads do not see each other. Scope is what sets
// it.
thread_local World* currentWorld = nullptr;

// A destroy hook that keeps destroying new objects must not hang the frame.
constexpr int kMaxSweepPasses = 64;
// Seconds of real time between attempts to write settings that failed to save.
constexpr double kSaveRetrySeconds = 5;

// Without a data folder the path is empty, even though settingsFile has a default name, so no file
// lands in the working directory.
std::filesystem::path SettingsPath(const WorldOptions& options) {
    if (options.dataFolder.empty()) return {};
    return options.dataFolder / options.settingsFile;
}

std::string TypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter. When it fails,
    // the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

// "ui/menus/Pause" gives "Pause"; a path without a slash comes back whole.
std::string LastSegment(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

World* World::Current() {
    return currentWorld;
}

// Remembers the World that was current before, so scopes nest: a hook of one World may enter
// another, and leaving it brings the first one back.
World::Scope::Scope(World& world) : previous_(currentWorld) {
    currentWorld = &world;
}

World::Scope::~Scope() {
    currentWorld = previous_;
}

// The initialisers follow the order of the members, which matters here: log_ exists before the
// parts that are handed it, ownedClock_ before clock_ points into it, and clock_ before time_
// takes its first reading.
World::World(WorldOptions options)
    : random_(log_),
      ownedClock_(options.clock ? nullptr : std::make_unique<SteadyClock>()),
      clock_(options.clock ? options.clock : ownedClock_.get()),
      time_(clock_->Now()),
      application_(options.dataFolder, log_),
      settings_(SettingsPath(options), log_),
      localization_(&settings_, log_),
      invokes_(log_),
      routines_(time_, log_),
      scenes_(*this) {}

World::~World() {
    // Repeating this is harmless: Shutdown returns at once when it has already run.
    Shutdown();
    // Services go after the entities (whose destroy hooks may still use them), newest first.
    services_.clear();
    while (!serviceOrder_.empty()) serviceOrder_.pop_back();
    // Saved once more, after the services, so that a setting changed by a hook or a service's
    // destructor on the way out is included.
    settings_.Save();
}

// --- hooks ----------------------------------------------------------------------------------

template <typename Hook>
void World::Call(Component& component, const char* hook, Hook&& call) {
    // Restored on return, so a hook that is called from inside another World's hook leaves that
    // World current again.
    Scope scope(*this);
    ++hookDepth_;
    try {
        call();
    } catch (const std::exception& e) {
        log_.Error("{} of a component on {} failed: {}", hook, component.entity().name(), e.what());
    } catch (...) {
        log_.Error("{} of a component on {} failed: unknown exception", hook,
                   component.entity().name());
    }
    --hookDepth_;
}

// Gives outside callers the logging and Scope of Call and nothing more: started, enabled and
// destroyed flags are not looked at, so the caller decides whether the target should get the hook.
void World::Dispatch(Component& target, const char* hook, const std::function<void()>& call) {
    Call(target, hook, call);
}

// Three cases: on an entity being destroyed the component is marked too; during a build it waits
// for EndBuild; on an active entity it wakes now. On an inactive entity nothing happens until
// RefreshEnabledTree finds it active.
void World::OnComponentAttached(Component& component) {
    components_.push_back(&component);
    if (component.entity().destroyRequested_) {
        MarkDestroyed(component);  // never wakes
    } else if (buildDepth_ > 0) {
        component.waitingForConstruction_ = true;
        pendingAwake_.push_back(&component);
    } else if (component.entity().activeInHierarchy()) {
        Awaken(component);
    }
}

void World::Awaken(Component& component) {
    if (component.awoken_ || component.destroyRequested_ || component.waitingForConstruction_)
        return;
    // Set before the hook, so an Awake that changes activation and comes back here does not run
    // twice.
    component.awoken_ = true;
    Call(component, "Awake", [&] { component.Awake(); });
    // Asked after Awake, which may have disabled or destroyed the component; in that case OnEnable
    // is not sent.
    RefreshEnabled(component);
}

// Compares the wanted state with the last one delivered and sends a hook only on a change, so it
// can be called at will. Calling it twice on an enabled component gives one OnEnable.
void World::RefreshEnabled(Component& c) {
    bool want = c.enabled_ && c.awoken_ && !c.destroyRequested_ && !c.waitingForConstruction_ &&
                c.entity().activeInHierarchy();
    if (want && !c.enableDelivered_) {
        c.enableDelivered_ = true;
        // startQueued_ keeps a component that is switched off and on before its Start from being
        // queued twice.
        if (!c.started_ && !c.startQueued_) {
            c.startQueued_ = true;
            startQueue_.emplace_back(c);
        }
        // enableDelivered_ is already set here, so an OnEnable that disables its own component
        // gets a matching OnDisable.
        Call(c, "OnEnable", [&] { c.OnEnable(); });
    } else if (!want && c.enableDelivered_ && !c.destroyRequested_) {
        // A component marked destroyed does not come this way: its flag stays set, and Sweep uses
        // it to send OnDisable right before OnDestroy.
        c.enableDelivered_ = false;
        Call(c, "OnDisable", [&] { c.OnDisable(); });
    }
}

void World::RefreshEnabledTree(Entity& entity) {
    bool active = entity.activeInHierarchy();
    // Hooks may add components or children: index loops and a copy of the children.
    for (size_t i = 0; i < entity.components_.size(); ++i) {
        Component& c = *entity.components_[i];
        if (active && !c.awoken_) {
            Awaken(c);
        } else {
            RefreshEnabled(c);
        }
        // A deactivated entity's routines end; its timers keep running.
        if (!entity.activeInHierarchy()) routines_.StopAll(&c);
    }
    std::vector<Entity*> children = entity.children_;
    for (Entity* child : children) {
        // A hook may have moved the child to another parent since the copy was taken; it is then
        // no longer part of this tree.
        if (child->parent_ == &entity) RefreshEnabledTree(*child);
    }
}

void World::EndBuild() {
    // Builds nest: a template copied inside a scene builder goes from depth 2 to 1 here and
    // returns, and its components wake when the scene itself is done.
    if (--buildDepth_ > 0) return;
    std::vector<Component*> pending;
    // Swapped out first, because an Awake below may start a build of its own, which fills
    // pendingAwake_ again.
    pending.swap(pendingAwake_);
    // The flags are cleared for the whole batch before the first Awake, so that a hook which
    // activates another new entity can wake its components. Those are skipped in the second loop
    // by the awoken_ test.
    for (Component* c : pending) c->waitingForConstruction_ = false;
    for (Component* c : pending) {
        if (c->entity().activeInHierarchy()) Awaken(*c);
    }
}

// --- frame ----------------------------------------------------------------------------------

void World::Tick() {
    if (ticking_) {
        log_.Error("Tick called from inside a frame; ignored");
        return;
    }
    if (shutDown_) return;
    Scope scope(*this);
    ticking_ = true;

    time_.BeginFrame(clock_->Now());
    RunFrameCallbacks(FramePhase::FrameStart);
    RunStarts();

    // May run no times or several times in a frame, depending on how much time is due. A component
    // destroyed in one step is skipped in the next.
    while (time_.BeginFixedStep()) {
        CallOnStarted("FixedUpdate", &Component::FixedUpdate);
        RunFrameCallbacks(FramePhase::FixedStep);
    }
    time_.EndFixedSteps();

    CallOnStarted("Update", &Component::Update);
    RunFrameCallbacks(FramePhase::Update);

    invokes_.RunDue(time_.time());
    routines_.Resume(RoutineScheduler::Step::AfterUpdate);

    CallOnStarted("LateUpdate", &Component::LateUpdate);
    RunFrameCallbacks(FramePhase::LateUpdate);
    routines_.Resume(RoutineScheduler::Step::EndOfFrame);

    // Hooks must not be looping over components_ at this point, since Sweep shrinks that list. The
    // scene loads come after it for the same reason: UnloadScenes sweeps too.
    Sweep();
    scenes_.RunPendingLoads();

    // Save is the last operand, so it is tried only when there are changes and the wait is over.
    // After a failure at 12.0 s the next try comes at 17.0 s or later; the first one is not held
    // up, because lastFailedSave_ starts far in the past.
    if (settings_.isDirty() &&
        time_.realtimeSinceStartup() - lastFailedSave_ >= kSaveRetrySeconds && !settings_.Save()) {
        lastFailedSave_ = time_.realtimeSinceStartup();
    }
    if (application_.isQuitRequested() && !application_.isQuitting()) DeliverQuit();

    RunFrameCallbacks(FramePhase::FrameEnd);
    ticking_ = false;
}

int64_t World::Run(int64_t maxFrames) {
    int64_t frames = 0;
    while (!application_.isQuitting() && (maxFrames <= 0 || frames < maxFrames)) {
        double frameStart = clock_->Now();
        Tick();
        ++frames;
        int fps = application_.targetFrameRate();
        // The deadline counts from the start of the frame, so the work done is part of the
        // interval: at 50 fps a frame begun at 10.00 s sleeps until 10.02 s. A rate of 0 or less
        // means no pacing.
        if (fps > 0 && !application_.isQuitting()) clock_->SleepUntil(frameStart + 1.0 / fps);
    }
    return frames;
}

void World::RunStarts() {
    // Components enabled by a Start join the queue and start in this same step.
    for (size_t i = 0; i < startQueue_.size(); ++i) {
        // The pointer is fetched before the call, as a Start that enables others can make the
        // queue reallocate. The Ref gives null for a component that is gone.
        Component* c = startQueue_[i].Get();
        if (!c) continue;
        // Cleared even when Start is skipped below, so a component disabled before its Start can
        // be queued again by its next enable.
        c->startQueued_ = false;
        if (c->started_ || c->destroyRequested_ || !c->enableDelivered_) continue;
        c->started_ = true;
        Call(*c, "Start", [c] { c->Start(); });
    }
    startQueue_.clear();
}

void World::CallOnStarted(const char* hook, void (Component::*method)()) {
    // The list only grows during a frame; components added now wait for their Start.
    size_t count = components_.size();
    // Indexed, since a hook may add components and reallocate the list. The flags are read just
    // before each call, so a component disabled or destroyed by an earlier hook of this pass is
    // left out.
    for (size_t i = 0; i < count; ++i) {
        Component* c = components_[i];
        if (!c->started_ || !c->enableDelivered_ || c->destroyRequested_) continue;
        Call(*c, hook, [c, method] { (c->*method)(); });
    }
}

World::CallbackId World::AddFrameCallback(FramePhase phase, std::function<void()> callback) {
    CallbackId id = nextCallbackId_++;
    frameCallbacks_.push_back({id, phase, std::move(callback)});
    return id;
}

void World::RemoveFrameCallback(CallbackId id) {
    std::erase_if(frameCallbacks_, [id](const FrameCallback& f) { return f.id == id; });
}

void World::RunFrameCallbacks(FramePhase phase) {
    // Ids rather than iterators, because callbacks may add or remove entries. One added now is not
    // in this list and first runs the next time the phase comes round.
    std::vector<CallbackId> due;
    for (const auto& f : frameCallbacks_) {
        if (f.phase == phase) due.push_back(f.id);
    }
    for (CallbackId id : due) {
        auto it = std::find_if(frameCallbacks_.begin(), frameCallbacks_.end(),
                               [id](const FrameCallback& f) { return f.id == id; });
        if (it == frameCallbacks_.end()) continue;  // removed by an earlier callback
        // A copy, so a callback that removes itself does not destroy the function it is running
        // in.
        std::function<void()> call = it->call;
        try {
            call();
        } catch (const std::exception& e) {
            log_.Error("A frame callback failed: {}", e.what());
        } catch (...) {
            log_.Error("A frame callback failed: unknown exception");
        }
    }
}

void World::SetApplicationPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    size_t count = components_.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = components_[i];
        // Tests awoken_ and not the enabled state: disabled components are told about the pause as
        // well.
        if (!c->awoken_ || c->destroyRequested_) continue;
        Call(*c, "OnApplicationPause", [c, paused] { c->OnApplicationPause(paused); });
    }
    if (paused) settings_.Save();
}

void World::DeliverQuit() {
    size_t count = components_.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = components_[i];
        if (!c->awoken_ || c->destroyRequested_) continue;
        Call(*c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
    }
    // Marked after the hooks, so isQuitting() is still false while they run. The save follows, to
    // include what they stored.
    application_.MarkQuitting();
    settings_.Save();
}

void World::Shutdown() {
    if (shutDown_) return;
    Scope scope(*this);
    if (!application_.isQuitting()) DeliverQuit();
    // Marks everything before sweeping, so timers and routines of all components are stopped
    // before the first OnDestroy runs.
    for (const auto& e : entities_) MarkDestroyed(*e);
    Sweep();
    // Null is the owner that StartRoutine uses, so this ends the World's own routines, which no
    // component takes down with it.
    routines_.StopAll(nullptr);
    shutDown_ = true;
}

// --- entities -------------------------------------------------------------------------------

Entity& World::CreateEntity(std::string name, Entity* parent) {
    std::shared_ptr<Entity> made(new Entity(*this, std::move(name)));
    // Taken before the pointer is moved into the list; `made` is empty after that.
    Entity& entity = *made;
    entity.scene_ = scenes_.activeSceneName();
    entities_.push_back(std::move(made));
    if (parent) entity.SetParent(parent, false);
    return entity;
}

void World::Destroy(Entity& entity) {
    MarkDestroyed(entity);
}

void World::Destroy(Component& component) {
    MarkDestroyed(component);
}

void World::Destroy(Entity& entity, double delay) {
    if (delay <= 0) {
        MarkDestroyed(entity);
        return;
    }
    // The timer has no owner component, so destroying its caller does not cancel it. With engine
    // time at 10 and a delay of 2.5 it is due at 12.5, and the Ref makes it do nothing if the
    // entity is already gone.
    invokes_.Schedule(nullptr, "Destroy", time_.time() + delay, 0,
                      [this, target = Ref<Entity>(entity)] {
                          if (Entity* e = target.Get()) MarkDestroyed(*e);
                      });
}

void World::MarkDestroyed(Entity& entity) {
    if (entity.destroyRequested_) return;
    // Set before descending, so a subtree that was already marked ends the recursion.
    entity.destroyRequested_ = true;
    destroyPending_ = true;
    for (const auto& c : entity.components_) MarkDestroyed(*c);
    for (Entity* child : entity.children_) MarkDestroyed(*child);
}

void World::MarkDestroyed(Component& component) {
    if (component.destroyRequested_) return;
    component.destroyRequested_ = true;
    destroyPending_ = true;
    // Nothing of a destroyed component runs again, even before the sweep.
    invokes_.Cancel(&component);
    routines_.StopAll(&component);
}

// Repeats passes while hooks mark more objects, then drops the pointers and frees the entities.
// The order counts: hooks run while everything still exists, and components_ forgets its raw
// pointers before the entities let go of the components.
void World::Sweep() {
    for (int pass = 0; destroyPending_; ++pass) {
        if (pass == kMaxSweepPasses) {
            log_.Error("Destroy hooks keep destroying new objects; the rest waits a frame");
            break;
        }
        // Cleared before the work, so that anything marked during this pass, by the loop below or
        // by a hook, sets it again and causes another pass. If the limit stops the loop, it stays
        // set for the next Sweep.
        destroyPending_ = false;
        // Children added to a destroyed entity since it was marked go with it.
        for (size_t i = 0; i < entities_.size(); ++i) {
            Entity& e = *entities_[i];
            if (!e.destroyRequested_) continue;
            for (Entity* child : e.children_) MarkDestroyed(*child);
        }
        for (size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (!c.destroyRequested_ || c.destroyed_) continue;
            // Set before the hooks, so a later pass does not deliver them again.
            c.destroyed_ = true;
            if (c.enableDelivered_) {
                c.enableDelivered_ = false;
                Call(c, "OnDisable", [&] { c.OnDisable(); });
            }
            // A component that never woke gets no OnDestroy: the hooks stay paired with Awake.
            if (c.awoken_) Call(c, "OnDestroy", [&] { c.OnDestroy(); });
            // MarkDestroyed did this already, but OnDisable or OnDestroy may have scheduled
            // something new since.
            invokes_.Cancel(&c);
            routines_.StopAll(&c);
        }
    }

    std::erase_if(components_, [](Component* c) { return c->destroyed_; });
    for (const auto& e : entities_) {
        // An entity goes once its last component has had its hooks; one without components
        // qualifies at once. After the pass limit, an entity with components still waiting stays
        // until a later Sweep.
        if (e->destroyRequested_ && std::all_of(e->components_.begin(), e->components_.end(),
                                                [](const auto& c) { return c->destroyed_; })) {
            e->destroyed_ = true;
        }
    }
    for (const auto& e : entities_) {
        std::erase_if(e->components_, [](const auto& c) { return c->destroyed_; });
        if (e->destroyed_) {
            // A parent that is going too needs no update, as its child list goes with it.
            if (e->parent_ && !e->parent_->destroyed_) std::erase(e->parent_->children_, e.get());
            // A child left behind (the pass limit above) becomes a root instead of dangling.
            for (Entity* child : e->children_) {
                if (!child->destroyed_) child->parent_ = nullptr;
            }
        }
    }
    // Release outside the list: destructors of components may touch the World.
    std::vector<std::shared_ptr<Entity>> released;
    for (auto& e : entities_) {
        // The move leaves a null entry behind, which is what the erase below looks for.
        if (e->destroyed_) released.push_back(std::move(e));
    }
    std::erase_if(entities_, [](const auto& e) { return !e; });
    released.clear();
}

void World::UnloadScenes() {
    for (const auto& e : entities_) {
        // Only roots are tested: a child goes with its root, whatever its own scene_ says.
        if (!e->parent_ && e->scene_ != SceneManager::kPersistentScene) MarkDestroyed(*e);
    }
    // Swept at once, so the old scene's OnDestroy hooks have run when this returns.
    Sweep();
}

void World::DontDestroyOnLoad(Entity& entity) {
    Entity* root = &entity;
    while (root->parent_) root = root->parent_;
    // Written to the root because UnloadScenes reads scene_ there; setting it on a child would not
    // keep the tree.
    root->scene_ = std::string(SceneManager::kPersistentScene);
}

void World::MoveToScene(Entity& entity, std::string_view scene) {
    // The entity itself becomes a root, since a child's scene_ does not count at unload. Its
    // former parent stays in its own scene.
    if (entity.parent_) entity.SetParent(nullptr);
    entity.scene_ = std::string(scene);
}

// A plain name matches at any depth. For "Canvas/Menu/Title" a root named "Canvas" is asked for
// "Menu/Title"; if it has no active match, the search goes on with the next root of that name.
Entity* World::Find(std::string_view name) const {
    size_t slash = name.find('/');
    std::string_view first = name.substr(0, slash);
    for (const auto& e : entities_) {
        if (e->destroyRequested_ || !e->activeInHierarchy() || e->name_ != first) continue;
        if (slash == std::string_view::npos) return e.get();
        if (e->parent_) continue;
        Entity* found = e->FindChild(name.substr(slash + 1));
        if (found && found->activeInHierarchy()) return found;
    }
    return nullptr;
}

std::vector<Entity*> World::roots() const {
    std::vector<Entity*> out;
    for (const auto& e : entities_) {
        if (!e->parent_ && !e->destroyRequested_) out.push_back(e.get());
    }
    return out;
}

// --- templates and routines -----------------------------------------------------------------

Entity* World::Instantiate(std::string_view path, Vec3 position, Quat rotation, Entity* parent) {
    Template original = templates_.Get(path);
    if (!original) {
        log_.Error("Unknown template {}", path);
        return nullptr;
    }
    return Instantiate(original, position, rotation, parent);
}

Entity* World::Instantiate(const Template& original, Vec3 position, Quat rotation, Entity* parent) {
    if (!original) {
        log_.Error("Cannot copy an empty template");
        return nullptr;
    }
    Scope scope(*this);
    // Holds back Awake until the builder is done and the copy is placed, so the hooks see the
    // final position.
    BeginBuild();
    Entity& copy = CreateEntity(LastSegment(original.path()), parent);
    bool built = true;
    try {
        original.builder()(copy);
        copy.transform().SetPositionAndRotation(position, rotation);
    } catch (const std::exception& e) {
        log_.Error("Template {} failed to build: {}", original.path(), e.what());
        built = false;
    } catch (...) {
        log_.Error("Template {} failed to build: unknown exception", original.path());
        built = false;
    }
    // Must come before EndBuild: once marked, the components of the half-built copy are passed
    // over by Awaken, and the next Sweep removes them.
    if (!built) MarkDestroyed(copy);
    EndBuild();
    return built ? &copy : nullptr;
}

Entity* World::Instantiate(const Entity& original, Vec3 position, Quat rotation, Entity* parent) {
    if (original.world_ != this || original.destroyRequested_) {
        log_.Error("Cannot copy {}: it is destroyed or belongs to another world", original.name_);
        return nullptr;
    }
    Scope scope(*this);
    BeginBuild();
    Entity& copy = CopyTree(original, parent);
    // Replaces the root's copied position and rotation; its scale and the children's local
    // transforms stay as in the original.
    copy.transform().SetPositionAndRotation(position, rotation);
    EndBuild();
    return &copy;
}

// Expects an open build: components attached here then wait in pendingAwake_, so none wakes before
// the whole tree exists.
Entity& World::CopyTree(const Entity& from, Entity* parent) {
    // Taken first: a copy placed under its own original must not copy itself.
    std::vector<Entity*> children = from.children_;
    Entity& to = CreateEntity(from.name_, parent);
    to.tag_ = from.tag_;
    // Written straight to the field, which sends no hooks; EndBuild later reads the result and
    // leaves components of inactive copies asleep.
    to.activeSelf_ = from.activeSelf_;
    to.transform_.SetLocalPosition(from.transform_.localPosition());
    to.transform_.SetLocalRotation(from.transform_.localRotation());
    to.transform_.SetLocalScale(from.transform_.localScale());
    for (const auto& c : from.components_) {
        if (c->destroyRequested_) continue;
        if (auto clone = c->Clone()) {
            to.Attach(std::move(clone));
        } else {
            log_.Warning("A {} of {} cannot be copied; the copy goes without it",
                         TypeName(typeid(*c)), from.name_);
        }
    }
    for (const Entity* child : children) {
        if (!child->destroyRequested_) CopyTree(*child, &to);
    }
    return to;
}

RoutineHandle World::StartRoutine(Routine routine) {
    return routines_.Start(nullptr, "the world", std::move(routine));
}

}  // namespace engine
