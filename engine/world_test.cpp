/*
 * Drives a world frame by frame and checks what its components and callers observe. Fixture tests
 * build entities, move time with Step and compare the strings that Recorder hooks append to
 * journal_ with the expected order, clearing the journal wherever one stage must not mix with the
 * next. Small local components add behaviour such as destroying, throwing or calling back into the
 * world. The later tests check time, look-ups, transforms, services and frame callbacks directly.
 */
#include "engine/world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Recorder;
using testing::WorldTest;

using Lifecycle = WorldTest;

// AddComponent runs Awake and OnEnable before it returns, while Start waits for the next frame.
// Within a phase the components' hooks come before the frame callbacks, so "physics" follows
// FixedUpdate.
TEST_F(Lifecycle, HooksRunInFrameOrder) {
    Entity& e = world().CreateEntity("a");
    e.AddComponent<Recorder>(journal_, "a");
    EXPECT_THAT(journal_, ElementsAre("a.Awake", "a.OnEnable"));
    journal_.clear();

    world().AddFrameCallback(FramePhase::FixedStep, [&] { journal_.push_back("physics"); });
    world().AddFrameCallback(FramePhase::FrameEnd, [&] { journal_.push_back("render"); });
    Step(0.02);
    EXPECT_THAT(journal_, ElementsAre("a.Start", "a.FixedUpdate", "physics", "a.Update",
                                      "a.LateUpdate", "render"));
    journal_.clear();
    Step(0.01);  // less than a fixed step: none this frame
    // The two steps total 0.03 and fixed steps fall due at multiples of 0.02, so the next one
    // waits for 0.04.
    EXPECT_THAT(journal_, ElementsAre("a.Update", "a.LateUpdate", "render"));
}

// A component added in mid-frame wakes at once but gets no Start or LateUpdate until the next
// frame, even though the current frame's LateUpdate is still to come.
TEST_F(Lifecycle, ComponentsAddedDuringUpdateStartNextFrame) {
    struct Spawner : Component {
        std::vector<std::string>* journal;
        bool spawned = false;
        void Update() override {
            if (spawned) return;
            spawned = true;
            entity().AddComponent<Recorder>(*journal, "late");
        }
    };
    auto& spawner = world().CreateEntity().AddComponent<Spawner>();
    spawner.journal = &journal_;
    Step();
    EXPECT_THAT(journal_, ElementsAre("late.Awake", "late.OnEnable"));
    journal_.clear();
    Step(0.01);
    EXPECT_THAT(journal_, ElementsAre("late.Start", "late.Update", "late.LateUpdate"));
}

// Hooks depend on two switches: the component's own enabled flag and the active state of its
// entity and ancestors. OnEnable and OnDisable mark changes of the combination, so flipping one
// switch while the other is off is silent.
TEST_F(Lifecycle, ActivationAndEnabling) {
    Entity& parent = world().CreateEntity("parent");
    parent.SetActive(false);
    Entity& child = world().CreateEntity("child", &parent);
    auto& r = child.AddComponent<Recorder>(journal_, "c");
    EXPECT_TRUE(journal_.empty()) << "no Awake while the hierarchy is inactive";
    Step();
    EXPECT_TRUE(journal_.empty());

    parent.SetActive(true);
    EXPECT_THAT(journal_, ElementsAre("c.Awake", "c.OnEnable"));
    journal_.clear();
    Step(0.01);
    EXPECT_THAT(journal_, ElementsAre("c.Start", "c.Update", "c.LateUpdate"));
    journal_.clear();

    r.SetEnabled(false);
    Step(0.01);
    parent.SetActive(false);  // already disabled: no second OnDisable
    parent.SetActive(true);
    r.SetEnabled(true);
    Step(0.01);
    EXPECT_THAT(journal_, ElementsAre("c.OnDisable", "c.OnEnable", "c.Update", "c.LateUpdate"))
        << "Start runs once";
    EXPECT_TRUE(r.isActiveAndEnabled());
}

// A pending Start survives being disabled: the frame in between skips it, and the first frame
// after enabling runs it just ahead of Update.
TEST_F(Lifecycle, DisabledBeforeStartStartsWhenEnabledAgain) {
    auto& r = world().CreateEntity().AddComponent<Recorder>(journal_, "r");
    r.SetEnabled(false);
    Step();
    r.SetEnabled(true);
    Step(0.01);
    EXPECT_THAT(journal_, ElementsAre("r.Awake", "r.OnEnable", "r.OnDisable", "r.OnEnable",
                                      "r.Start", "r.Update", "r.LateUpdate"));
}

// Destroying an entity takes its children along, the parent's hooks before the child's. After the
// second Step the checks go through refs and look-ups, not through the plain references victim and
// child.
TEST_F(Lifecycle, DestructionIsDeferredToTheEndOfTheFrame) {
    struct Killer : Component {
        Ref<Entity> victim;
        void Update() override {
            if (auto* v = victim.Get()) world().Destroy(*v);
        }
    };
    // Added first, so it updates before the victim.
    auto& killer = world().CreateEntity("killer").AddComponent<Killer>();
    Entity& victim = world().CreateEntity("victim");
    victim.AddComponent<Recorder>(journal_, "v");
    Entity& child = world().CreateEntity("child", &victim);
    child.AddComponent<Recorder>(journal_, "child");
    Ref<Recorder> childRecorder = child.GetComponent<Recorder>();
    Step();
    journal_.clear();

    killer.victim = victim;
    Step(0.01);
    EXPECT_THAT(journal_,
                ElementsAre("v.OnDisable", "v.OnDestroy", "child.OnDisable", "child.OnDestroy"))
        << "destroyed objects get no further updates in that frame";
    EXPECT_FALSE(killer.victim);
    EXPECT_FALSE(childRecorder);
    EXPECT_EQ(childRecorder.Get(), nullptr);
    EXPECT_EQ(world().Find("victim"), nullptr);
    EXPECT_EQ(world().roots().size(), 1u);
}

// Removing a component flags it as destroyed and hides it from look-ups at once, but the object
// lives until the next frame has run. Until then a Ref still resolves, so its holder has to ask
// isDestroyed.
TEST_F(Lifecycle, RefResolvesUntilTheSweep) {
    Entity& e = world().CreateEntity("e");
    Ref<Recorder> ref = e.AddComponent<Recorder>(journal_, "r");
    Ref<Component> base = ref;
    e.RemoveComponent<Recorder>();
    EXPECT_TRUE(ref);
    EXPECT_TRUE(ref->isDestroyed());
    EXPECT_EQ(e.GetComponent<Recorder>(), nullptr) << "look-ups skip destroyed components";
    Step();
    EXPECT_FALSE(ref);
    EXPECT_FALSE(base);
    EXPECT_TRUE(ref == nullptr);
    EXPECT_THAT(journal_, ElementsAre("r.Awake", "r.OnEnable", "r.OnDisable", "r.OnDestroy"));
    EXPECT_TRUE(world().Find("e")) << "the entity stays";
}

// The component is still created and returned, but as it never wakes it gets no OnDestroy either,
// and it goes away together with its entity.
TEST_F(Lifecycle, ComponentAddedToADestroyedEntityNeverWakes) {
    Entity& e = world().CreateEntity();
    world().Destroy(e);
    Ref<Recorder> r = e.AddComponent<Recorder>(journal_, "r");
    Step();
    EXPECT_TRUE(journal_.empty());
    EXPECT_FALSE(r);
}

TEST(RefTest, ObjectsNotOwnedBySharedPointersGiveEmptyRefs) {
    Component loose;
    Ref<Component> ref(loose);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_TRUE(Ref<Component>() == nullptr);
}

// OnDestroy pairs with Awake, and OnDisable with OnEnable: this component woke but was never
// enabled, so it gets the first and not the second.
TEST_F(Lifecycle, DestroyInAwakeSkipsTheRest) {
    struct SelfDestroy : Recorder {
        using Recorder::Recorder;
        void Awake() override {
            Recorder::Awake();
            world().Destroy(entity());
        }
    };
    world().CreateEntity().AddComponent<SelfDestroy>(journal_, "s");
    Step();
    EXPECT_THAT(journal_, ElementsAre("s.Awake", "s.OnDestroy"));
}

TEST_F(Lifecycle, DelayedDestroy) {
    Ref<Entity> e = world().CreateEntity("e");
    world().Destroy(*e, 0.05);
    // Two default steps stay short of the 0.05 delay, and four reach it.
    Steps(2);
    EXPECT_TRUE(e);
    Steps(2);
    EXPECT_FALSE(e);
}

// The thrower's entity is created first, so its exception comes before the other component's
// Update in the same frame.
TEST_F(Lifecycle, ThrowingHookIsLoggedAndTheFrameGoesOn) {
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    world().CreateEntity("bad").AddComponent<Thrower>();
    world().CreateEntity("good").AddComponent<Recorder>(journal_, "g");
    Step();
    EXPECT_THAT(journal_, ::testing::Contains("g.Update"));
    EXPECT_TRUE(log_.Contains("Update of a component on bad failed: boom"));
}

// Dispatch runs a hook outside a frame under the same conditions: World::Current is set while it
// runs, and an exception is logged instead of reaching the caller.
TEST_F(Lifecycle, DispatchedHooksRunLikeTheWorldsOwn) {
    struct Target : Component {
        World* seen = nullptr;
    };
    auto& t = world().CreateEntity("target").AddComponent<Target>();
    world().Dispatch(t, "OnTriggerEnter", [&] { t.seen = World::Current(); });
    world().Dispatch(t, "OnTriggerEnter", [] { throw std::runtime_error("contact"); });
    EXPECT_EQ(t.seen, &world());
    EXPECT_TRUE(log_.Contains("OnTriggerEnter of a component on target failed: contact"));
}

TEST_F(Lifecycle, PauseAndQuitReachAwakeComponents) {
    world().CreateEntity().AddComponent<Recorder>(journal_, "r");
    world().SetApplicationPaused(true);
    world().SetApplicationPaused(true);
    world().SetApplicationPaused(false);
    journal_.clear();
    world().application().Quit();
    EXPECT_EQ(world().Run(10), 1) << "the run stops after the frame that delivered the quit";
    EXPECT_THAT(journal_, ::testing::Contains("r.Quit"));
    EXPECT_TRUE(world().application().isQuitting());
}

// DontDestroyOnLoad does not shield an entity from shutdown. No frame has run, so there is no
// Start, yet Quit still comes before OnDisable and OnDestroy.
TEST_F(Lifecycle, ShutdownDestroysEverything) {
    Entity& kept = world().CreateEntity("kept");
    kept.AddComponent<Recorder>(journal_, "k");
    world().DontDestroyOnLoad(kept);
    world_.reset();
    EXPECT_THAT(journal_,
                ElementsAre("k.Awake", "k.OnEnable", "k.Quit", "k.OnDisable", "k.OnDestroy"));
}

TEST_F(WorldTest, FixedStepsFollowEngineTime) {
    int steps = 0;
    struct Counter : Component {
        int* steps;
        void FixedUpdate() override { ++*steps; }
    };
    world().CreateEntity().AddComponent<Counter>().steps = &steps;
    Step(0.05);
    EXPECT_EQ(steps, 2);
    Step(0.01);  // 0.06 in total: the third step is due
    EXPECT_EQ(steps, 3);
    Step(10);  // a stall is capped at the maximum delta
    // The cap of a third of a second takes engine time from 0.06 to about 0.393, which holds 19
    // whole steps of 0.02, 16 more than the 3 already run. Real time advances by the full 10
    // seconds.
    EXPECT_EQ(steps, 3 + 16);
    EXPECT_NEAR(world().time().time(), 0.06 + 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(world().time().realtimeSinceStartup(), 10.06, 1e-9);
    EXPECT_EQ(world().time().frameCount(), 3);
    EXPECT_DOUBLE_EQ(world().time().fixedDeltaTime(), 0.02);
}

TEST_F(WorldTest, ClockSteppingBackDoesNotRunTimeBackwards) {
    Step(1);
    double before = world().time().time();
    clock_.Advance(-5);
    // The clock now reads earlier than at the last frame. The negative difference becomes a delta
    // of 0, so time stays exactly equal.
    world().Tick();
    EXPECT_EQ(world().time().time(), before);
    EXPECT_EQ(world().time().deltaTime(), 0);
}

struct Marker : Component {
    int id = 0;
};
struct Other : Component {};

// Turning mid off makes leaf inactive too, which separates the look-ups: component searches skip
// inactive entities unless passed true, World::Find skips them, and FindChild follows its path
// whatever their state.
TEST_F(WorldTest, ComponentLookups) {
    Entity& root = world().CreateEntity("root");
    Entity& mid = world().CreateEntity("mid", &root);
    Entity& leaf = world().CreateEntity("leaf", &mid);
    root.AddComponent<Marker>().id = 1;
    leaf.AddComponent<Marker>().id = 3;
    mid.SetActive(false);

    EXPECT_EQ(root.GetComponent<Other>(), nullptr);
    EXPECT_EQ(root.GetComponentInChildren<Marker>()->id, 1);
    EXPECT_EQ(root.GetComponentsInChildren<Marker>().size(), 1u) << "inactive skipped";
    EXPECT_EQ(root.GetComponentsInChildren<Marker>(true).size(), 2u);
    EXPECT_EQ(leaf.GetComponentInParent<Marker>()->id, 1) << "the inactive leaf is skipped";
    EXPECT_EQ(leaf.GetComponentInParent<Marker>(true)->id, 3);
    EXPECT_EQ(leaf.GetComponentInParent<Other>(true), nullptr);
    EXPECT_EQ(root.FindChild("mid/leaf"), &leaf);
    EXPECT_EQ(root.FindChild("mid/nope"), nullptr);
    EXPECT_EQ(world().Find("root/mid/leaf"), nullptr) << "inactive";
    EXPECT_EQ(world().FindObjectsOfType<Marker>().size(), 1u);
    EXPECT_EQ(world().FindObjectsOfType<Marker>(true).size(), 2u);
    mid.SetActive(true);
    EXPECT_EQ(world().Find("root/mid/leaf"), &leaf);
    EXPECT_EQ(world().Find("leaf"), &leaf);
    EXPECT_EQ(world().FindObjectOfType<Marker>()->id, 1);
}

TEST_F(WorldTest, HierarchyAndTransforms) {
    Entity& parent = world().CreateEntity("parent");
    parent.transform().SetPosition({10, 0, 0});
    parent.transform().SetRotation(Quat::Euler(0, 0, 90));
    Entity& child = world().CreateEntity("child", &parent);
    child.transform().SetLocalPosition({1, 0, 0});
    // The quarter turn about z carries the local (1, 0, 0) to (0, 1, 0), and adding the parent's
    // position gives (10, 1, 0).
    Vec3 p = child.transform().position();
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);

    Entity& other = world().CreateEntity("other");
    other.transform().SetPosition({-3, 2, 0});
    // Reparenting keeps the world position, so the local position becomes (13, -1, 0) under the
    // new parent.
    ASSERT_TRUE(child.SetParent(&other));
    Vec3 q = child.transform().position();
    EXPECT_NEAR(q.x, 10, 1e-5);
    EXPECT_NEAR(q.y, 1, 1e-5);
    EXPECT_EQ(parent.children().size(), 0u);
    EXPECT_EQ(child.parent(), &other);

    EXPECT_FALSE(other.SetParent(&child)) << "a cycle is refused";
    EXPECT_FALSE(other.SetParent(&other));
    EXPECT_EQ(other.parent(), nullptr);
    EXPECT_TRUE(log_.Contains("descendant"));
}

TEST(SeveralWorlds, RunSideBySide) {
    ManualClock clockA, clockB;
    World a({&clockA}), b({&clockB});
    struct Probe : Component {
        World* seen = nullptr;
        int updates = 0;
        void Update() override {
            seen = World::Current();
            ++updates;
        }
    };
    auto& pa = a.CreateEntity("x").AddComponent<Probe>();
    auto& pb = b.CreateEntity("x").AddComponent<Probe>();
    clockA.Advance(1);
    a.Tick();
    // The clock has not moved since the last Tick, so this frame has a delta of 0 but still calls
    // Update: two updates, while time stays at the capped 1/3.
    a.Tick();
    clockB.Advance(0.1);
    b.Tick();
    EXPECT_EQ(pa.seen, &a);
    EXPECT_EQ(pb.seen, &b);
    EXPECT_EQ(pa.updates, 2);
    EXPECT_EQ(pb.updates, 1);
    EXPECT_EQ(World::Current(), nullptr);
    EXPECT_NEAR(a.time().time(), 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(b.time().time(), 0.1, 1e-9);
    EXPECT_EQ(a.Find("x")->GetComponent<Probe>(), &pa);
    a.settings().SetInt("k", 1);
    EXPECT_FALSE(b.settings().HasKey("k"));
}

// Service makes its object on first use and returns the same one afterwards, while FindService
// only looks. Both OnDestroy hooks ask for the service during shutdown, so entities must be torn
// down before services.
TEST_F(WorldTest, ServicesLiveOnePerWorldAndOutliveEntities) {
    struct Counter {
        explicit Counter(World&) {}
        int removed = 0;
    };
    struct User : Component {
        void OnDestroy() override { ++world().Service<Counter>().removed; }
    };
    Counter& counter = world().Service<Counter>();
    EXPECT_EQ(&world().Service<Counter>(), &counter);
    EXPECT_EQ(world().FindService<Marker>(), nullptr);
    world().CreateEntity().AddComponent<User>();
    world().CreateEntity().AddComponent<User>();
    world_.reset();  // must not touch a destroyed Counter
}

TEST_F(WorldTest, FrameCallbacksCanBeRemovedWhileRunning) {
    std::vector<int> calls;
    World::CallbackId second = 0;
    // The id is captured by reference because it is assigned only after this callback is added. In
    // the second frame the callback removes an id that is already gone, which changes nothing.
    world().AddFrameCallback(FramePhase::Update, [&] {
        calls.push_back(1);
        world().RemoveFrameCallback(second);
    });
    second = world().AddFrameCallback(FramePhase::Update, [&] { calls.push_back(2); });
    Steps(2);
    EXPECT_THAT(calls, ElementsAre(1, 1));
}

// OnDestroy covers the sweep at the end of a frame, as Update covers its middle. Refused ticks are
// not counted, so frameCount shows just the two outer steps.
TEST_F(WorldTest, TickInsideAFrameIsRefused) {
    struct Reentrant : Component {
        void Update() override { world().Tick(); }
        void OnDestroy() override { world().Tick(); }
    };
    Entity& e = world().CreateEntity();
    e.AddComponent<Reentrant>();
    Step();
    world().Destroy(e);
    Step();
    EXPECT_EQ(world().time().frameCount(), 2);
    EXPECT_TRUE(log_.Contains("Tick called from inside a frame"));
}

}  // namespace
}  // namespace engine
