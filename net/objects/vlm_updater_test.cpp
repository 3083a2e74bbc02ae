// The update lists: order within a frame, changes made from inside a pass, the spread and
// period of infrequent calls, registrants that go away, and the worker pool as a component.
#include "net/objects/vlm_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/vlm_context.h"
#include "net/objects/worker_thread_component.h"

namespace VlmNET {
namespace {

// A registrant of every list that writes each call into a shared journal; `onUpdate` runs
// inside its frame update.
class Probe : public engine::Component,
              public IStartable,
              public IUpdateable,
              public ILateUpdateable,
              public IInfrequentUpdateable {
  public:
    Probe(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}
    void OnStart() override { journal_->push_back(name_ + ".start"); }
    void OnUpdate() override {
        journal_->push_back(name_ + ".update");
        if (onUpdate) onUpdate();
    }
    void OnLateUpdate() override { journal_->push_back(name_ + ".late"); }
    void InfrequentUpdate() override {
        journal_->push_back(name_ + ".rare");
        // Kept apart from the journal, which Frame clears, so the times of calls many frames apart
        // can be compared.
        times.push_back(world().time().time());
    }
    std::function<void()> onUpdate;
    std::vector<double> times;

  private:
    std::string name_;
    std::vector<std::string>* journal_;
};

// Builds a World on a manual clock, so time passes only in Frame and each call can be placed
// exactly. Probes share one journal, whose order is the order of dispatch.
class UpdaterTest : public ::testing::Test {
  protected:
    UpdaterTest() {
        // Swallows the log output of the World under test.
        world.log().SetSink([](engine::LogLevel, std::string_view) {});
    }

    Probe& Make(const std::string& name) {
        engine::World::Scope scope(world);
        return world.CreateEntity(name).AddComponent<Probe>(name, &journal);
    }
    template <typename F>
    void Run(F&& f) {
        // VlmUpdater's static functions work on World::Current(), so every registration has to run
        // inside a scope of this World.
        engine::World::Scope scope(world);
        f();
    }
    // One frame; the journal holds only that frame's calls afterwards.
    void Frame(double seconds = 0.1) {
        journal.clear();
        clock.Advance(seconds);
        world.Tick();
    }

    // Declared before the World, which holds a pointer to it, so that it is destroyed after the
    // World.
    engine::ManualClock clock;
    engine::World world{engine::WorldOptions{.clock = &clock}};
    std::vector<std::string> journal;
};

using Journal = std::vector<std::string>;

TEST_F(UpdaterTest, StartsRunOnceBeforeUpdatesAndLateUpdatesComeLast) {
    Probe& a = Make("a");
    Run([&] {
        // Registered in the reverse of the expected order, which shows that the dispatcher's steps
        // set the order and not the registration.
        VlmUpdater::AddLateUpdate(&a);
        VlmUpdater::AddUpdate(&a);
        VlmUpdater::AddUpdate(&a);  // no duplicates
        VlmUpdater::AddStart(&a);
    });
    Frame();
    EXPECT_EQ(journal, (Journal{"a.start", "a.update", "a.late"}));
    // The start queue was emptied by the first frame, so only the repeating hooks remain.
    Frame();
    EXPECT_EQ(journal, (Journal{"a.update", "a.late"}));
    ASSERT_NE(world.Find(VlmUpdater::kEntityName), nullptr);
}

TEST_F(UpdaterTest, ChangesFromInsideAPassTakeEffectSafely) {
    Probe& a = Make("a");
    Probe& b = Make("b");
    Probe& c = Make("c");
    Probe& late = Make("d");
    Run([&] {
        for (Probe* p : {&a, &b, &c}) VlmUpdater::AddUpdate(p);
    });
    // a removes itself and c, and adds d, all from inside its own update.
    a.onUpdate = [&] {
        // The pass goes over a, b and c. Both removals are queued, so c is skipped when its turn
        // comes, and d lies beyond the count taken at the start and waits for the next frame.
        VlmUpdater::RemoveUpdate(&a);
        VlmUpdater::RemoveUpdate(&c);
        VlmUpdater::AddUpdate(&late);
        a.onUpdate = nullptr;
    };
    Frame();
    EXPECT_EQ(journal, (Journal{"a.update", "b.update"}));
    Frame();
    EXPECT_EQ(journal, (Journal{"b.update", "d.update"}));

    // Removing and adding back within one pass keeps the member.
    b.onUpdate = [&] {
        // The removal of d is queued and then cancelled by the Add. It has not had its turn yet in
        // this pass, so it is still called in the same frame and keeps its place.
        VlmUpdater::RemoveUpdate(&late);
        VlmUpdater::AddUpdate(&late);
        b.onUpdate = nullptr;
    };
    Frame();
    EXPECT_EQ(journal, (Journal{"b.update", "d.update"}));
}

TEST_F(UpdaterTest, InfrequentCallsAreSpreadOverTheFirstIntervalThenPeriodic) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        journal.clear();
        Probe& p = Make("p" + std::to_string(seed));
        Run([&] {
            // Reseeding just before registering fixes the random first delay, and each seed tries
            // another one.
            VlmUpdater::Get(true)->Seed(seed);
            VlmUpdater::AddInfrequentUpdate(&p, 2.0f);
        });
        const double registered = world.time().time();
        // Seventy frames make 7 s. The first call comes within about 2.1 s and later ones 2.0 to
        // 2.1 s apart, so even the slowest case has calls near 2.1, 4.2 and 6.3.
        for (int i = 0; i < 70; ++i) Frame(0.1);
        ASSERT_GE(p.times.size(), 3u) << seed;
        // The due time lies within the 2 s interval, but the call waits for the next frame, at
        // most 0.1 s more.
        EXPECT_LE(p.times[0] - registered, 2.0 + 0.1 + 1e-9) << seed;
        // Due once `interval` has passed: at the first frame after, 0.1 s frames apart.
        for (size_t i = 1; i < p.times.size(); ++i)
            EXPECT_NEAR(p.times[i] - p.times[i - 1], 2.05, 0.05 + 1e-9);
        Run([&] { VlmUpdater::RemoveInfrequentUpdate(&p); });
        // The 3 s that follow are longer than the interval, so an entry still in the list would be
        // called again and raise the count.
        const size_t calls = p.times.size();
        for (int i = 0; i < 30; ++i) Frame(0.1);
        EXPECT_EQ(p.times.size(), calls);
    }
}

TEST_F(UpdaterTest, DestroyedOrDisabledComponentsDropOutOfTheLists) {
    Probe& gone = Make("gone");
    Probe& off = Make("off");
    Probe& stays = Make("stays");
    Run([&] {
        for (Probe* p : {&gone, &off, &stays}) {
            VlmUpdater::AddStart(p);
            VlmUpdater::AddUpdate(p);
            VlmUpdater::AddLateUpdate(p);
            // An interval shorter than the 0.1 s frame makes the entry due in every frame, so the
            // infrequent hook appears in both journals.
            VlmUpdater::AddInfrequentUpdate(p, 0.01f);
        }
        off.SetEnabled(false);
        // Destroyed before its first frame, so none of its four registrations leads to a call.
        world.Destroy(gone.entity());
    });
    Frame();
    // Only starts look at the enabled flag; update lists keep disabled members.
    EXPECT_EQ(journal, (Journal{"stays.start", "off.update", "stays.update", "off.rare",
                                "stays.rare", "off.late", "stays.late"}));
    Frame();
    // The disabled probe's start was dropped in the first frame and not put off, so no start shows
    // up here either.
    EXPECT_EQ(journal, (Journal{"off.update", "stays.update", "off.rare", "stays.rare", "off.late",
                                "stays.late"}));
}

TEST_F(UpdaterTest, NothingIsMadeOnceTheAppQuits) {
    Probe& a = Make("a");
    int quits = 0;
    Run([&] {
        VlmUpdater::AddUpdate(&a);
        // Get(false) is enough because the AddUpdate just before has made the dispatcher.
        VlmUpdater::Get(false)->onQuit = [&] { ++quits; };
    });
    Run([&] { world.application().Quit(); });
    Frame();
    EXPECT_EQ(quits, 1);
    // Get hands out a live dispatcher even while quitting, so the old one has to go for the check
    // below to reach the refusal to make a new one.
    Run([&] { world.Destroy(*world.Find(VlmUpdater::kEntityName)); });
    Frame();
    Run([&] {
        VlmUpdater::AddUpdate(&a);
        EXPECT_EQ(VlmUpdater::Get(true), nullptr);
    });
}

TEST_F(UpdaterTest, WorkerPoolRunsItsMainThreadPartsFromTheWorkerThreadEntity) {
    const std::thread::id mainThread = std::this_thread::get_id();
    bool background = false;
    bool mainRan = false;
    EXPECT_EQ(world.Find(WorkerThreadComponent::kEntityName), nullptr) << "no pool until asked";
    Run([&] {
        // The first function is the background work; the second is to run on the main thread
        // afterwards, which it checks by comparing thread ids.
        VlmContext::Current()->workerThread().Create(
            [&] { background = true; },
            WorkerThread::VoidFunc([&] { mainRan = std::this_thread::get_id() == mainThread; }));
    });
    ASSERT_NE(world.Find(WorkerThreadComponent::kEntityName), nullptr);
    // The worker runs in real time, which the manual clock does not provide, hence the sleep. The
    // frames let the main-thread part run, and 500 turns of at least 2 ms give it a second or more
    // before the test gives up.
    for (int i = 0; i < 500 && !mainRan; ++i) {
        Frame(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(background);
    EXPECT_TRUE(mainRan);
    Run([&] { world.Destroy(*world.Find(WorkerThreadComponent::kEntityName)); });
    Frame();
    EXPECT_EQ(world.Find(WorkerThreadComponent::kEntityName), nullptr);
    // The context makes its pool again when asked after that.
    Run([&] { VlmContext::Current()->workerThread(); });
    EXPECT_NE(world.Find(WorkerThreadComponent::kEntityName), nullptr);
}

}  // namespace
}  // namespace VlmNET
