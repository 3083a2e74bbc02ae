// Networked figures in several app instances around one in-process server: the owner's copy
// runs on its input, the other copies follow its position and facing without reading their
// own keys, and the saved colour reaches a late joiner.
#include "sandbox/networked_figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/input/scripted_input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/stick_figure.h"
#include "engine/sandbox/fighter.h"
#include "engine/sandbox/sandbox_level.h"
#include "net/objects/server_apps_fixture.h"

namespace sandbox {
namespace {

using VlmNET::testing::App;

// Puts two players in channel 1, each with a figure of its own, and waits until both apps show
// both figures. A third app is left for the test that joins late. Figures are looked up by owner
// name, because each app has its own copy of the same figure.
class NetworkedFigureTest : public VlmNET::testing::ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this one has to stop
        // by itself.
        if (HasFatalFailure()) return;
        NetworkedFigure::RegisterTypes();
        // Templates are registered before anybody joins, since a creation call needs the template
        // in the app that receives it.
        for (App* app : apps) {
            NetworkedFigure::RegisterTemplate(app->world());
            app->Run([&] { engine::BuildSandboxLevel(app->world()); });
        }
        Join(host);
        ConnectAndJoin(guest, "Ann");
        Spawn(host, -2);
        Spawn(guest, 4);
        ASSERT_TRUE(PumpUntil([&] { return Figures(host) == 2 && Figures(guest) == 2; }));
        Pump(1);  // the copies' Start
    }

    // Both figures start out facing right, so a copy that later faces left can only have learned
    // it from its owner.
    static void Spawn(App& app, float x) {
        app.Run([&] {
            VlmNET::VlmManager::Instantiate(
                1, "CreateFigure", NetworkedFigure::kTemplatePath, false,
                {VlmNET::Value(VlmNET::Vector3{x, 0.9f, 0}), VlmNET::Value(1.0f)});
        });
    }
    // Copies whose network id is still 0 are not counted.
    static size_t Figures(App& app) {
        size_t n = 0;
        for (NetworkedFigure* f : app.world().FindObjectsOfType<NetworkedFigure>())
            n += f->uid() != 0;
        return n;
    }
    // The copy in `app` of the figure owned by the player called `owner`.
    static NetworkedFigure* FigureOf(App& app, const std::string& owner) {
        // Null as long as the app has no such figure or does not know its owner, so it can be
        // polled while waiting.
        return app.Run([&]() -> NetworkedFigure* {
            for (NetworkedFigure* f : app.world().FindObjectsOfType<NetworkedFigure>()) {
                const VlmNET::Player* p = f->owner();
                if (f->uid() != 0 && p && p->name == owner) return f;
            }
            return nullptr;
        });
    }
};

// Gives both apps opposite keys at the same time. A remote copy that read local keys would run the
// wrong way and end far from its owner's copy.
TEST_F(NetworkedFigureTest, OwnerRunsOnInputAndOtherCopiesFollowWithoutReadingTheirKeys) {
    NetworkedFigure* halHere = FigureOf(host, "Hal");
    NetworkedFigure* halThere = FigureOf(guest, "Hal");
    ASSERT_TRUE(halHere && halThere);
    EXPECT_TRUE(halHere->entity().GetComponent<engine::Fighter>()->enabled());
    EXPECT_FALSE(halThere->entity().GetComponent<engine::Fighter>()->enabled());
    EXPECT_TRUE(halThere->entity().GetComponent<engine::Rigidbody2D>()->isKinematic());
    EXPECT_TRUE(halThere->entity().GetComponent<engine::Collider2D>()->isTrigger());
    EXPECT_NE(halThere->entity().tag(), "Player") << "collects nothing here";

    // Both apps hold "run left"; only Hal's own copy reads it in the host, only Ann's in the guest.
    engine::ScriptedInput hostKeys(host.world().Service<engine::Input>());
    engine::ScriptedInput guestKeys(guest.world().Service<engine::Input>());
    hostKeys.HoldAt(1, engine::Key::RightArrow, 30);
    guestKeys.HoldAt(1, engine::Key::LeftArrow, 30);
    // The keys are held for 30 of these 60 frames; the rest lets the figures stop and the copies
    // catch up.
    Pump(60);
    const float halX = halHere->position().x;
    EXPECT_GT(halX, 0) << "ran right from -2";
    // A tolerance is needed because a copy closes its gap by a share in each frame and does not
    // land exactly on the target.
    EXPECT_NEAR(halThere->position().x, halX, 0.3f);
    NetworkedFigure* annThere = FigureOf(host, "Ann");
    NetworkedFigure* annHere = FigureOf(guest, "Ann");
    ASSERT_TRUE(annThere && annHere);
    EXPECT_LT(annHere->position().x, 2) << "ran left from 4";
    EXPECT_NEAR(annThere->position().x, annHere->position().x, 0.3f);
    EXPECT_EQ(annThere->facing(), -1.0f);
    EXPECT_EQ(halThere->facing(), 1.0f);
}

// Follows one colour from the key press to the other app, then to an app that joins afterwards,
// and finally calls the method directly with bad values.
TEST_F(NetworkedFigureTest, SavedColourReachesEveryoneAndALateJoinerAndBadColoursAreRefused) {
    NetworkedFigure* annHere = FigureOf(guest, "Ann");
    ASSERT_NE(annHere, nullptr);
    // Read before the key press, because the index moves on once the call has run and the expected
    // colour would then be the next one.
    const VlmNET::Color colour = guest.Run([&] { return annHere->NextColour(); });
    const engine::Color shown{colour.r, colour.g, colour.b, 1};
    engine::ScriptedInput keys(guest.world().Service<engine::Input>());
    keys.HoldAt(1, engine::Key::C, 2);
    ASSERT_TRUE(PumpUntil([&] { return FigureOf(host, "Ann")->colour() == shown; }));
    EXPECT_EQ(annHere->colour(), shown) << "the owner's copy too, by the server's echo";
    EXPECT_NE(guest.Run([&] { return annHere->NextColour(); }), colour)
        << "the next press picks another colour";

    ConnectAndJoin(late, "Liz");
    // The late app has pressed no key and seen no press, so the colour can only come from the
    // saved call. Waiting for Hal's figure as well shows that earlier creations arrive too.
    ASSERT_TRUE(PumpUntil([&] {
        NetworkedFigure* annLate = FigureOf(late, "Ann");
        return annLate && annLate->colour() == shown && FigureOf(late, "Hal");
    }));

    NetworkedFigure* annThere = FigureOf(host, "Ann");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // These are plain local calls, sent to nobody. The NaN must leave the colour as it was; {2,
    // -1, 0.5} must be clamped to {1, 0, 0.5}.
    host.Run([&] {
        annThere->SetColour({nan, 0, 0, 1});
        EXPECT_EQ(annThere->colour(), shown);
        annThere->SetColour({2, -1, 0.5f, 1});
        EXPECT_EQ(annThere->colour(), (engine::Color{1, 0, 0.5f, 1}));
    });
}

}  // namespace
}  // namespace sandbox
