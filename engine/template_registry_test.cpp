#include "engine/template_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::Recorder;
using testing::WorldTest;

// Finds, in Awake, a part that its template adds after it.
struct Body : Component {
    bool foundGun = false;
    void Awake() override { foundGun = entity().FindChild("Pivot/Gun") != nullptr; }
};

class Templates : public WorldTest {
protected:
    Templates() {
        world().templates().Register("Characters/Player", [this](Entity& root) {
            root.AddComponent<Body>();
            root.AddComponent<Recorder>(journal_, "player");
            Entity& pivot = root.world().CreateEntity("Pivot", &root);
            pivot.transform().SetLocalPosition({0, 1, 0});
            root.world().CreateEntity("Gun", &pivot);
        });
    }
};

TEST_F(Templates, CopyIsPlacedAndAwakesWhenComplete) {
    Entity* copy = world().Instantiate("Characters/Player", {5, 2, 0}, Quat::Euler(0, 0, 90));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Player");
    EXPECT_TRUE(copy->GetComponent<Body>()->foundGun);
    EXPECT_THAT(journal_, ElementsAre("player.Awake", "player.OnEnable"));
    Vec3 pivot = copy->FindChild("Pivot")->transform().position();
    EXPECT_NEAR(pivot.x, 4, 1e-5) << "the local offset turns with the copy";
    EXPECT_NEAR(pivot.y, 2, 1e-5);

    Entity* second = world().Instantiate("Characters/Player");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, copy);
    EXPECT_EQ(world().FindObjectsOfType<Body>().size(), 2u);
}

TEST_F(Templates, CopyUnderAParentTakesWorldPlacement) {
    Entity& holder = world().CreateEntity("holder");
    holder.transform().SetPosition({10, 0, 0});
    Entity* copy = world().Instantiate("Characters/Player", {11, 0, 0}, {}, &holder);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), &holder);
    EXPECT_NEAR(copy->transform().localPosition().x, 1, 1e-5);
}

TEST_F(Templates, UnknownOrFailingTemplatesGiveNull) {
    EXPECT_EQ(world().Instantiate("Nope/Nothing"), nullptr);
    EXPECT_TRUE(log_.Contains("Unknown template Nope/Nothing"));

    world().templates().Register("Broken", [this](Entity& root) {
        root.AddComponent<Recorder>(journal_, "broken");
        throw std::runtime_error("bad data");
    });
    EXPECT_EQ(world().Instantiate("Broken"), nullptr);
    EXPECT_TRUE(log_.Contains("Template Broken failed to build: bad data"));
    Step();
    EXPECT_TRUE(journal_.empty()) << "a failed copy never wakes and is swept";
    EXPECT_TRUE(world().roots().empty());
}

TEST_F(Templates, InstantiatedInASceneBuilderAwakesWithTheScene) {
    std::vector<bool> sawLevel;
    struct Level : Component {};
    struct Spawned : Component {
        std::vector<bool>* saw;
        void Awake() override { saw->push_back(world().FindObjectOfType<Level>() != nullptr); }
    };
    world().templates().Register("Spawned", [&](Entity& root) {
        root.AddComponent<Spawned>().saw = &sawLevel;
    });
    world().scenes().Register("Game", [](World& w) {
        w.Instantiate("Spawned");
        w.CreateEntity("level").AddComponent<Level>();
    });
    world().scenes().LoadScene("Game");
    EXPECT_THAT(sawLevel, ElementsAre(true));
}

}  // namespace
}  // namespace engine
