// Character calls between two apps around one server: hits, state and forged calls.
#include "game/character_net.h"

#include <gtest/gtest.h>

#include "engine/physics/physics2d.h"
#include "engine/physics/rigidbody2d.h"
#include "game/combat_setup.h"
#include "game/content_loader.h"
#include "game/grenade_controller.h"
#include "game/game_context.h"
#include "game/player_controller.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/server_apps_fixture.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {
namespace {

using VlmNET::VlmManager;
using VlmNET::testing::App;

// How these tests make characters: a creation call with the name, the body and the bot flag.
struct TestCharacters {
    // Runs in each app that receives the creation call. The fields are filled in before the entity
    // is handed back, so the character already has its name and body when it starts. If no entity
    // could be made, the null is passed on.
    static engine::Entity* Spawn(const engine::Template& prefab, std::string name, int32_t character,
                                 bool isBot) {
        engine::Entity* e = VlmManager::OnCreate1(prefab);
        if (auto* pc = e ? e->GetComponent<PlayerController>() : nullptr) {
            pc->playerName = std::move(name);
            pc->character = pc->characterIndex = character;
            pc->isBot = isBot;
        }
        return e;
    }
    // The name and the argument order here have to match the Instantiate calls in SetUp.
    static void DescribeRccs(VlmNET::RccBuilder& b) {
        b.Rcc("createTestCharacter", &TestCharacters::Spawn, {"name", "character", "isBot"});
    }
};

// Two apps, host and guest, joined through one server, with the host owning the bot Pip and the
// guest owning Ann. Both worlds use the same content, map and transport, so a difference between
// them comes from the calls they exchanged.
class CharacterNetTest : public VlmNET::testing::ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // set-up would go on with no working server.
        if (HasFatalFailure()) return;
        CharacterNet::Register();
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        ASSERT_TRUE(load.ok());
        content_ = std::move(load.content);
        // A copy held by the fixture, because SetUpCombat needs the map and the content to outlive
        // the worlds' use of them.
        map_ = content_.maps[0];
        for (App* app : {&host, &guest}) {
            app->Run([&] {
                VlmManager::AddRCCs<TestCharacters>();
                // No floor is built here, so without this the characters would fall and spoil the
                // position checks.
                app->world().Service<engine::Physics2D>().physics().SetGravity({0, 0});
                GameManager& manager = SetUpCombat(app->world(), content_, map_);
                // With protection left on, hits sent right after the start would not count.
                manager.spawnProtection = 0;
                manager.transport = &transport_;
                RegisterGrenade(app->world(), manager);
                app->world().templates().Register("Character", [&manager](engine::Entity& e) {
                    e.AddComponent<VlmNET::VlmObject>();
                    e.AddComponent<CharacterNet>();
                    BuildCharacter(e, manager, {});
                });
            });
        }
        Join(host);
        ConnectAndJoin(guest, "Ann");
        for (App* app : {&host, &guest}) {
            app->Run([&] {
                // The ids are read after both apps have joined, since the server gives them out on
                // the way in. The local names match the characters the tests act for.
                GameManager& manager = Manager(*app);
                manager.localPlayerID = VlmManager::playerID();
                manager.hostID = VlmManager::hostID();
                manager.localPlayerName = app == &host ? "Hal" : "Ann";
            });
        }
        host.Run([] { VlmManager::Instantiate("createTestCharacter", "Character", false, {std::string("Pip"), 0, true}); });
        guest.Run([] { VlmManager::Instantiate("createTestCharacter", "Character", false, {std::string("Ann"), 1, false}); });
        // Creation travels through the server, so all four copies, two in each app, are awaited
        // before a test may use them.
        ASSERT_TRUE(PumpUntil([&] {
            return Character(host, "Pip") && Character(host, "Ann") && Character(guest, "Pip") &&
                   Character(guest, "Ann");
        }));
        Pump(2);
    }
    static GameManager& Manager(App& app) { return *app.world().Service<GameContext>().gameManager; }
    static PlayerController* Character(App& app, std::string_view name) {
        // Skips characters that have not spawned yet and gives null when none fits, which lets the
        // lookup serve as a waiting condition.
        for (auto* pc : app.world().FindObjectsOfType<PlayerController>())
            if (pc->playerName == name && pc->spawned) return pc;
        return nullptr;
    }

    Content content_;
    GameMap map_;
    NetCharacterTransport transport_;
};

// Whoever asked for a character owns it: isMine is true in that app and false on the other's copy.
TEST_F(CharacterNetTest, OwnershipComesFromTheNetworkedObject) {
    EXPECT_TRUE(Character(host, "Pip")->isMine);
    EXPECT_FALSE(Character(guest, "Pip")->isMine);
    EXPECT_TRUE(Character(guest, "Ann")->isMine);
    EXPECT_FALSE(Character(host, "Ann")->isMine);
    EXPECT_TRUE(Character(host, "Ann")->body->isKinematic()) << "a remote copy never shoves";
}

TEST_F(CharacterNetTest, AHitByTheSendersOwnCharacterCountsEverywhere) {
    const int full = Character(host, "Pip")->health;
    guest.Run([&] { SendHurt(Manager(guest), *Character(guest, "Pip"), "Ann", 30, false); });
    ASSERT_TRUE(PumpUntil([&] { return Character(host, "Pip")->health < full; }));
    // The extra rounds leave time for a second delivery to show; exactly 30 lost on both sides
    // means the hit was applied once in each app.
    Pump(3);
    EXPECT_EQ(Character(host, "Pip")->health, full - 30);
    EXPECT_EQ(Character(guest, "Pip")->health, full - 30);
    EXPECT_EQ(Character(host, "Pip")->lastAttacker, "Ann");
}

// The guest sends four calls about Pip, whom the host owns: a hit in Pip's own name, a new health,
// a new place and a score. The network transport uses just the name and arguments of a call, so
// the empty functions passed along play no part.
TEST_F(CharacterNetTest, ForgedCallsChangeNothingAnywhere) {
    PlayerController& pipOnHost = *Character(host, "Pip");
    const int full = pipOnHost.health;
    guest.Run([&] {
        GameManager& m = Manager(guest);
        PlayerController& pip = *Character(guest, "Pip");
        SendHurt(m, pip, "Pip", 30, false);  // claims the host's bot hit itself
        m.Deliver(pip, CharacterTransport::Target::All, false,
                  {"UpdateOthers", {int32_t{1}}, [](PlayerController&, int32_t) {}});
        m.Deliver(pip, CharacterTransport::Target::Others, true,
                  {"SetPoS",
                   {0.5f, VlmNET::Vector3{9, 9, 0}, false, false, VlmNET::Vector2{9, 9}},
                   [](PlayerController&, int32_t) {}});
        m.Deliver(pip, CharacterTransport::Target::All, false,
                  {"AddScore", {std::string("Ann"), true, false, int32_t{50}}, [](PlayerController&, int32_t) {}});
    });
    // There is no change to wait for when nothing should happen, so the calls get a fixed ten
    // rounds to arrive.
    Pump(10);
    EXPECT_EQ(pipOnHost.health, full);
    // An accepted SetPoS would have put (9, 9) here.
    EXPECT_EQ(pipOnHost.syncTarget, engine::Vec2{});
    EXPECT_TRUE(Manager(host).scores().empty());
}

TEST_F(CharacterNetTest, TheOwnersStateMovesItsRemoteCopy) {
    guest.Run([&] { Character(guest, "Ann")->body->SetVelocity({3, 0}); });
    Character(guest, "Ann")->input = 1;
    // Waiting for a target beyond 0.5 shows that a position sent after the start has arrived, not
    // just the spawn point.
    ASSERT_TRUE(PumpUntil([&] { return Character(host, "Ann")->syncTarget.x > 0.5f; }));
    Pump(10);
    // The remote copy follows positions that are already a little old, so it may trail its owner
    // by up to 0.8.
    EXPECT_NEAR(Character(host, "Ann")->position().x, Character(guest, "Ann")->position().x, 0.8f);
}

TEST_F(CharacterNetTest, AGrenadeIsCreatedEverywhereAndItsThrowerDecidesTheBlast) {
    PlayerController& ann = *Character(guest, "Ann");
    ann.throwForce = 0;  // it drops where it is thrown, between the two
    const int pip = Character(host, "Pip")->health;
    const int annHealth = Character(host, "Ann")->health;
    guest.Run([&] { ann.OwnerThrowGrenade(); });
    ASSERT_TRUE(PumpUntil([&] {
        return host.world().FindObjectOfType<GrenadeController>() &&
               guest.world().FindObjectOfType<GrenadeController>();
    }));
    // Good only until the blast destroys the grenade, so its checks come before the wait for the
    // damage.
    GrenadeController& copy = *host.world().FindObjectOfType<GrenadeController>();
    EXPECT_FALSE(copy.thrower());
    EXPECT_EQ(copy.throwerName, "Ann");
    const float fuse = content_.grenade.fuseTime;
    // Fifty rounds for each second of fuse and fifty to spare: a 2 s fuse would get 150.
    ASSERT_TRUE(PumpUntil([&] { return Character(host, "Pip")->health < pip; },
                          static_cast<int>(fuse * 50) + 50));
    Pump(10);
    EXPECT_EQ(Character(guest, "Pip")->health, Character(host, "Pip")->health);
    EXPECT_EQ(Character(host, "Ann")->health, annHealth) << "the thrower is spared";
    EXPECT_EQ(host.world().FindObjectOfType<GrenadeController>(), nullptr) << "destroyed everywhere";
    EXPECT_EQ(guest.world().FindObjectOfType<GrenadeController>(), nullptr);
}

}  // namespace
}  // namespace VlmTorvan
