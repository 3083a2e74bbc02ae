/*
 * Checks when scene loads run and what they leave behind, mostly by comparing a journal of
 * component callbacks with the exact expected order. Loads asked for between steps, from inside an
 * Update and asynchronously are covered, as are unknown names, throwing builders and entities that
 * outlive or follow their scene.
 */
#include "engine/scene_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Recorder;
using testing::WorldTest;

class Scenes : public WorldTest {
  protected:
    // Each builder makes one root, such as "LoginRoot", whose Recorder writes under the scene's
    // name, giving entries like "Login.Awake". The name is captured by value, as the loop variable
    // is gone when the builder runs.
    Scenes() {
        for (const char* name : {"Login", "Menu", "Game"}) {
            world().scenes().Register(name, [this, name](World& w) {
                w.CreateEntity(std::string(name) + "Root").AddComponent<Recorder>(journal_, name);
            });
        }
    }
    SceneManager& scenes() { return world().scenes(); }
};

TEST_F(Scenes, SynchronousLoadOutsideTheFrameReplacesTheScene) {
    ASSERT_TRUE(scenes().LoadScene("Login"));
    Entity& kept = world().CreateEntity("Network Manager");
    world().DontDestroyOnLoad(kept);
    EXPECT_EQ(scenes().activeSceneName(), "Login");
    EXPECT_EQ(world().Find("LoginRoot")->sceneName(), "Login");

    ASSERT_TRUE(scenes().LoadScene("Menu"));
    // No Start appears, because no frame has been stepped.
    EXPECT_THAT(journal_, ElementsAre("Login.Awake", "Login.OnEnable", "Login.OnDisable",
                                      "Login.OnDestroy", "Menu.Awake", "Menu.OnEnable"))
        << "the old scene goes before the new one is built";
    EXPECT_EQ(scenes().activeSceneName(), "Menu");
    EXPECT_EQ(world().Find("LoginRoot"), nullptr);
    // Comparing addresses shows that the very same entity survived, not a new one of that name.
    EXPECT_EQ(world().Find("Network Manager"), &kept);
    EXPECT_EQ(kept.sceneName(), SceneManager::kPersistentScene);
}

TEST_F(Scenes, UnknownNameIsRefusedAtOnce) {
    EXPECT_FALSE(scenes().LoadScene("Nowhere"));
    auto load = scenes().LoadSceneAsync("Nowhere");
    EXPECT_TRUE(load->isDone());
    EXPECT_TRUE(load->failed());
    EXPECT_EQ(load->progress(), 0);
    EXPECT_TRUE(log_.Contains("Scene Nowhere is not registered"));
    EXPECT_EQ(scenes().activeSceneName(), "");
}

// Stands for the networking facade: a persistent component whose Update handles packets.
struct Pump : Component {
    // Must be set before the first step, since Update uses it unchecked.
    std::vector<std::string>* journal;
    bool requestLoad = false;
    void Update() override {
        journal->push_back("pump.Update");
        if (requestLoad) {
            // Cleared first, so one request asks for one load.
            requestLoad = false;
            EXPECT_TRUE(world().scenes().LoadScene("Game"));
            EXPECT_EQ(world().scenes().activeSceneName(), "Menu") << "deferred to frame end";
        }
    }
};

TEST_F(Scenes, LoadFromAHookRunsAtFrameEndAndStartsBeforeTheNextUpdate) {
    scenes().LoadScene("Menu");
    Entity& manager = world().CreateEntity("manager");
    world().DontDestroyOnLoad(manager);
    auto& pump = manager.AddComponent<Pump>();
    pump.journal = &journal_;
    // This step gets Menu's Start out of the way; clearing the journal then leaves only the frames
    // under test.
    Step();
    journal_.clear();

    pump.requestLoad = true;
    Step();
    // The swap comes after LateUpdate, and Game gets no Start in this frame.
    EXPECT_THAT(journal_,
                ElementsAre("Menu.FixedUpdate", "Menu.Update", "pump.Update", "Menu.LateUpdate",
                            "Menu.OnDisable", "Menu.OnDestroy", "Game.Awake", "Game.OnEnable"));
    journal_.clear();
    Step();
    EXPECT_THAT(journal_, ElementsAre("Game.Start", "Game.FixedUpdate", "pump.Update",
                                      "Game.Update", "Game.LateUpdate"))
        << "the new scene's objects are registered before the pump's next Update";
}

TEST_F(Scenes, AsynchronousLoadWithHeldActivation) {
    scenes().LoadScene("Menu");
    // With three frames, progress goes 0.9 * 1/3 = 0.3, then 0.6, then 0.9. The two further steps
    // show it staying there while activation is held.
    scenes().SetAsyncLoadFrames(3);
    auto load = scenes().LoadSceneAsync("Game");
    load->SetAllowSceneActivation(false);
    std::vector<float> progress;
    for (int i = 0; i < 5; ++i) {
        Step();
        progress.push_back(load->progress());
        EXPECT_FALSE(load->isDone());
    }
    EXPECT_THAT(progress, ElementsAre(::testing::FloatEq(0.3f), ::testing::FloatEq(0.6f),
                                      ::testing::FloatEq(0.9f), ::testing::FloatEq(0.9f),
                                      ::testing::FloatEq(0.9f)));
    EXPECT_EQ(scenes().activeSceneName(), "Menu");
    EXPECT_TRUE(world().Find("MenuRoot"));

    load->SetAllowSceneActivation(true);
    // One step is enough: the load has already counted its three frames, so it goes on to build as
    // soon as activation is allowed.
    Step();
    EXPECT_TRUE(load->isDone());
    EXPECT_FALSE(load->failed());
    EXPECT_EQ(load->progress(), 1);
    EXPECT_EQ(scenes().activeSceneName(), "Game");
    EXPECT_EQ(world().Find("MenuRoot"), nullptr);
    EXPECT_TRUE(world().Find("GameRoot"));
}

TEST_F(Scenes, LoadsRunInTheOrderAskedAndAHeldLoadHoldsTheOnesBehind) {
    scenes().SetAsyncLoadFrames(1);
    auto first = scenes().LoadSceneAsync("Login");
    first->SetAllowSceneActivation(false);
    scenes().LoadSceneAsync("Menu");
    // Menu may activate, yet it does not even start counting frames while Login holds the front of
    // the queue.
    Steps(3);
    EXPECT_EQ(scenes().activeSceneName(), "");
    first->SetAllowSceneActivation(true);
    // Both loads finish in this single step. Login has its one frame counted already, and Menu
    // needs only one, which it takes as soon as it reaches the front. Login is therefore built and
    // torn down without ever getting Start.
    Step();
    EXPECT_EQ(scenes().activeSceneName(), "Menu");
    EXPECT_THAT(journal_, ElementsAre("Login.Awake", "Login.OnEnable", "Login.OnDisable",
                                      "Login.OnDestroy", "Menu.Awake", "Menu.OnEnable"));
}

TEST_F(Scenes, ThrowingBuilderIsLoggedAndKeepsWhatItBuilt) {
    scenes().Register("Broken", [](World& w) {
        w.CreateEntity("half");
        throw std::runtime_error("missing asset");
    });
    // True means that the request was accepted, not that the builder succeeded.
    EXPECT_TRUE(scenes().LoadScene("Broken"));
    EXPECT_TRUE(log_.Contains("Scene Broken failed to build: missing asset"));
    EXPECT_TRUE(world().Find("half"));
    EXPECT_EQ(scenes().activeSceneName(), "Broken");
}

TEST_F(Scenes, MoveToSceneTiesAnEntityToThatScene) {
    scenes().LoadScene("Menu");
    Entity& parent = world().CreateEntity("parent");
    world().DontDestroyOnLoad(parent);
    Entity& grenade = world().CreateEntity("grenade", &parent);
    // The move detaches the grenade from its kept parent. As a root of Menu it goes with that
    // scene, while the parent stays.
    world().MoveToScene(grenade, "Menu");
    EXPECT_EQ(grenade.parent(), nullptr);
    scenes().LoadScene("Game");
    EXPECT_EQ(world().Find("grenade"), nullptr);
    EXPECT_TRUE(world().Find("parent"));
}

}  // namespace
}  // namespace engine
