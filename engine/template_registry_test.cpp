/*
 * Checks how a World makes entities from registered builders and from live entities. The fixture
 * registers one player builder; the tests instantiate by path, by handle or from an entity, then
 * look at placement, hooks and log lines. Hooks are seen through the shared journal_ or through
 * fields that Awake writes. A recurring expectation is that a copy wakes only after its builder,
 * or the scene builder around it, has finished.
 */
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
        // Body is added before Pivot and Gun, so a copy woken during the build would leave
        // foundGun false. Neither Body nor Recorder derives from Copyable, yet both are expected
        // on an instance.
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
    // A turn of 90 degrees about z takes Pivot's local (0, 1, 0) to (-1, 0, 0), so from (5, 2, 0)
    // it lands at (4, 2, 0).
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
    // One frame lets the half-built entity be removed. The empty journal then shows that its
    // Recorder got no hook at all, not even OnDestroy.
    Step();
    EXPECT_TRUE(journal_.empty()) << "a failed copy never wakes and is swept";
    EXPECT_TRUE(world().roots().empty());
}

TEST_F(Templates, HandlesKeepTheirPrototype) {
    // Taken before the path is registered again: the handle must go on building the old version,
    // while a lookup by path gets the new one.
    Template player = world().templates().Get("Characters/Player");
    ASSERT_TRUE(player);
    EXPECT_EQ(player.path(), "Characters/Player");
    EXPECT_FALSE(world().templates().Get("Characters/None"));
    world().templates().Register("Characters/Player", [](Entity& root) { root.SetTag("new"); });

    Entity* old = world().Instantiate(player, {1, 0, 0});
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->GetComponent<Body>()) << "built from the prototype the handle holds";
    EXPECT_EQ(world().Instantiate("Characters/Player")->tag(), "new");
    EXPECT_EQ(world().Instantiate(Template{}), nullptr);
    EXPECT_TRUE(log_.Contains("Cannot copy an empty template"));
}

struct Row : Copyable<Row> {
    std::string text;
    int awakes = 0;
    void Awake() override { ++awakes; }
};
struct Fixed : Component {};

TEST_F(WorldTest, LiveEntitiesCopyWithTheirCopyableComponents) {
    Entity& list = world().CreateEntity("list");
    Entity& original = world().CreateEntity("rowTemplate", &list);
    // Set before Row is added, so that Row's Awake has not run. The copy must take over this state
    // and wake only on SetActive(true).
    original.SetActive(false);  // kept as a hidden template, as scenes do
    original.SetTag("row");
    original.AddComponent<Row>().text = "template";
    original.AddComponent<Fixed>();
    Entity& label = world().CreateEntity("Label", &original);
    label.transform().SetLocalPosition({0, -1, 0});
    label.AddComponent<Row>().text = "label";

    Entity* copy = world().Instantiate(original, {3, 0, 0}, {}, &list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "rowTemplate");
    EXPECT_EQ(copy->tag(), "row");
    EXPECT_EQ(copy->parent(), &list);
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(copy->GetComponent<Fixed>(), nullptr);
    EXPECT_TRUE(log_.Contains("cannot be copied"));
    Row* row = copy->GetComponent<Row>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text, "template");
    EXPECT_EQ(row->awakes, 0);

    copy->GetComponent<Row>()->text = "line 1";
    copy->SetActive(true);
    EXPECT_EQ(row->awakes, 1);
    EXPECT_EQ(original.GetComponent<Row>()->awakes, 0) << "the original stays asleep";
    Entity* copiedLabel = copy->FindChild("Label");
    ASSERT_NE(copiedLabel, nullptr);
    EXPECT_NE(copiedLabel, &label);
    EXPECT_EQ(copiedLabel->GetComponent<Row>()->text, "label");
    EXPECT_NEAR(copiedLabel->transform().position().x, 3, 1e-5);
    EXPECT_NEAR(copiedLabel->transform().position().y, -1, 1e-5);

    // The copy becomes a child of the entity being copied. Its one child is Label; a walk that
    // also met the new copy would give two.
    Entity* nested = world().Instantiate(original, {}, {}, &original);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->children().size(), 1u) << "does not copy itself";
    // No frame runs between these two calls: an entity must be refused as a source as soon as
    // Destroy has been called on it.
    world().Destroy(original);
    EXPECT_EQ(world().Instantiate(original), nullptr);
}

TEST_F(Templates, InstantiatedInASceneBuilderAwakesWithTheScene) {
    std::vector<bool> sawLevel;
    struct Level : Component {};
    struct Spawned : Component {
        std::vector<bool>* saw;
        void Awake() override { saw->push_back(world().FindObjectOfType<Level>() != nullptr); }
    };
    world().templates().Register(
        "Spawned", [&](Entity& root) { root.AddComponent<Spawned>().saw = &sawLevel; });
    // Spawned is made before the level exists, so its Awake finds a Level only if it is held back
    // until the scene builder has returned. The single true also shows that it ran once.
    world().scenes().Register("Game", [](World& w) {
        w.Instantiate("Spawned");
        w.CreateEntity("level").AddComponent<Level>();
    });
    world().scenes().LoadScene("Game");
    EXPECT_THAT(sawLevel, ElementsAre(true));
}

}  // namespace
}  // namespace engine
