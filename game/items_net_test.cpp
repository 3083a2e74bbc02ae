// Pickups between two apps around one server: the host's offer reaches every app, the host's
// grab counts everywhere once, and creations or "Picked" calls from another player change nothing.
#include <gtest/gtest.h>

#include "engine/physics/physics2d.h"
#include "engine/physics/rigidbody2d.h"
#include "game/character_net.h"
#include "game/combat_setup.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "game/item_spawner.h"
#include "game/pickups.h"
#include "game/player_controller.h"
#include "net/objects/engine_values.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/server_apps_fixture.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {
namespace {

using VlmNET::VlmManager;
using VlmNET::testing::App;

// Runs a host and a guest app against one server and checks that pickups, timers and weapons agree
// on both sides. SetUp builds the same trimmed map in each app, joins them, lets the host create
// one bot, and starts the match once that bot stands on both. Each test therefore begins with
// exactly one pickup per app, at weapon point 0. Calls that act for one app go through that app's
// Run, while Pump and PumpUntil move both apps and the server on until the effects have arrived.
struct TestBots {
    static engine::Entity* Spawn(const engine::Template& prefab, std::string name) {
        engine::Entity* e = VlmManager::OnCreate1(prefab);
        if (auto* pc = e ? e->GetComponent<PlayerController>() : nullptr) {
            pc->playerName = std::move(name);
            pc->isBot = true;
        }
        return e;
    }
    static void DescribeRccs(VlmNET::RccBuilder& b) { b.Rcc("createTestBot", &TestBots::Spawn, {"name"}); }
};

class ItemsNetTest : public VlmNET::testing::ServerAppsFixture {
  protected:
    void SetUp() override {
        ServerAppsFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be checked here before its apps are used.
        if (HasFatalFailure()) return;
        CharacterNet::Register();
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        ASSERT_TRUE(load.ok());
        content_ = std::move(load.content);
        map_ = content_.maps[0];
        // One weapon point without a fixed item and no power-up points: the counts of 1 and 0 in
        // the tests, and PickupOf, rely on this. A second point would make them ambiguous.
        map_.weaponSpawnPoints = {{{8, 0}, std::nullopt}};
        map_.powerUpSpawnPoints.clear();
        for (App* app : {&host, &guest}) {
            app->Run([&] {
                VlmManager::AddRCCs<TestBots>();
                // Without gravity a character does not fall away from the place where a test puts
                // it.
                app->world().Service<engine::Physics2D>().physics().SetGravity({0, 0});
                GameManager& manager = SetUpCombat(app->world(), content_, map_);
                manager.spawnProtection = 0;
                manager.transport = &transport_;
                manager.matchStarted = false;  // the host offers items once everyone is here
                RegisterItems(app->world());
                // This runs later, when a character is created. Capturing the reference binds to
                // the manager object itself and not to the local name, so the manager must live as
                // long as the template is used.
                app->world().templates().Register("Character", [&manager](engine::Entity& e) {
                    e.AddComponent<VlmNET::VlmObject>();
                    e.AddComponent<CharacterNet>();
                    BuildCharacter(e, manager, {});
                });
                CreateItemSpawner(app->world(), manager);
            });
        }
        Join(host);
        ConnectAndJoin(guest, "Ann");
        // The ids are known only after both apps have joined, so the managers built above get them
        // here, before the match starts.
        for (App* app : {&host, &guest}) {
            app->Run([&] {
                GameManager& manager = Manager(*app);
                manager.localPlayerID = VlmManager::playerID();
                manager.hostID = VlmManager::hostID();
            });
        }
        host.Run([] { VlmManager::Instantiate("createTestBot", "Character", false, {std::string("Pip")}); });
        // The match starts only after the bot exists on both apps, so neither side can miss the
        // character when the first pickup appears.
        ASSERT_TRUE(PumpUntil([&] { return Character(host) && Character(guest); }));
        for (App* app : {&host, &guest}) Manager(*app).matchStarted = true;
        ASSERT_TRUE(PumpUntil([&] { return Pickups(host) == 1 && Pickups(guest) == 1; }));
        Pump(2);
    }
    static GameManager& Manager(App& app) { return *app.world().Service<GameContext>().gameManager; }
    // Gives the first spawned character, or null while there is none, which is what SetUp waits
    // on. With a single bot in the channel, both apps' results stand for the same character.
    static PlayerController* Character(App& app) {
        for (auto* pc : app.world().FindObjectsOfType<PlayerController>())
            if (pc->spawned) return pc;
        return nullptr;
    }
    static size_t Pickups(App& app) { return app.world().FindObjectsOfType<Pickup>().size(); }
    static Pickup* PickupOf(App& app) { return app.world().FindObjectOfType<Pickup>(); }
    static ItemSpawner& Spawner(App& app) { return *app.world().FindObjectOfType<ItemSpawner>(); }

    Content content_;
    GameMap map_;
    NetCharacterTransport transport_;
};

TEST_F(ItemsNetTest, TheHostsOfferStandsOnEveryAppWithItsTimer) {
    for (App* app : {&host, &guest}) {
        // The slot table in the GameContext must hold the very entity found in the world, not
        // merely some pickup.
        EXPECT_EQ(app->world().Service<GameContext>().weaponSlots.at(0).Get(), &PickupOf(*app)->entity());
        EXPECT_EQ(PickupOf(*app)->slot, 0);
    }
    // Equality alone would also hold if both timers were still 0, so the guest's timer must first
    // be shown to have been set.
    EXPECT_GT(Spawner(guest).nextWeaponSpawn[0], 0) << "the timer came through the channel data";
    EXPECT_DOUBLE_EQ(Spawner(guest).nextWeaponSpawn[0], Spawner(host).nextWeaponSpawn[0]);
}

// Point 0's time was set before this second spawner exists, and the standing pickup keeps the host
// from restarting it. Equal times must therefore come from the values already stored in the
// channel data, not from a new change. The guest's first spawner is switched off so that it takes
// no part.
TEST_F(ItemsNetTest, ASpawnerMadeLaterStartsFromTheChannelsTimers) {
    ItemSpawner* late = nullptr;
    guest.Run([&] {
        Spawner(guest).entity().SetActive(false);
        late = &CreateItemSpawner(guest.world(), Manager(guest));
    });
    Pump(2);
    ASSERT_EQ(late->nextWeaponSpawn.size(), 1u);
    EXPECT_GT(late->nextWeaponSpawn[0], 0);
    EXPECT_DOUBLE_EQ(late->nextWeaponSpawn[0], Spawner(host).nextWeaponSpawn[0]);
}

TEST_F(ItemsNetTest, TheHostsGrabReachesEveryAppOnce) {
    // Only the host's copy is moved, onto the point at (8, 0). The guest's pickup must then vanish
    // through the network.
    host.Run([&] { Character(host)->body->SetPosition({8, 0}); });
    ASSERT_TRUE(PumpUntil([&] { return Pickups(host) == 0 && Pickups(guest) == 0; }));
    // The pickup may disappear before the related calls have arrived, so a few more rounds run
    // before the weapon and timer are compared.
    Pump(5);
    const int ref = Character(host)->weaponRef;
    ASSERT_GE(ref, 0) << "holds a map weapon";
    EXPECT_EQ(Character(guest)->weaponRef, ref);
    ASSERT_TRUE(Character(guest)->weaponTemplate);
    // weaponRef is an index into the map's weapon list, so the template's id must equal the entry
    // at that index.
    EXPECT_EQ(Character(guest)->weaponTemplate->id, map_.weapons.at(ref));
    EXPECT_GT(Spawner(guest).nextWeaponSpawn[0], Spawner(host).Now()) << "the point waits again";
}

// The guest's weapon creation names slot 0, which the map has, so its slot alone does not rule it
// out. The host's creation fails on the place instead: both slots agree on 5, but the map has one
// weapon point, so slot 0 is the last.
TEST_F(ItemsNetTest, CreationsAndPickedFromAnotherPlayerChangeNothing) {
    guest.Run([] {
        VlmManager::Instantiate("CreateWeaponUp", kWeaponPickupTemplate, false,
                                {VlmNET::Vector3{1, 1, 0}, VlmNET::Quaternion{0, 0, 0, 1}, 0, 0, -1, 0});
        VlmManager::Instantiate("CreatePowerUp", kPowerUpPickupTemplate, false,
                                {VlmNET::Vector3{1, 1, 0}, VlmNET::Quaternion{0, 0, 0, 1}, 0, 0, -1, 0});
    });
    host.Run([] {  // the host's own, but for a slot the map does not have
        VlmManager::Instantiate("CreateWeaponUp", kWeaponPickupTemplate, false,
                                {VlmNET::Vector3{1, 1, 0}, VlmNET::Quaternion{0, 0, 0, 1}, 5, 0, -1, 5});
    });
    guest.Run([&] { PickupOf(guest)->vlmObject()->Send("Picked", VlmNET::Target::All); });
    // Nothing is expected to change, so there is no condition to wait for. A fixed number of
    // rounds gives the calls time to arrive and take effect if they were accepted.
    Pump(20);
    EXPECT_EQ(Pickups(host), 1u);
    EXPECT_EQ(Pickups(guest), 1u);
    // The count alone would miss a pickup that still stands but can no longer be taken.
    EXPECT_TRUE(PickupOf(host)->canPick);
    EXPECT_TRUE(PickupOf(guest)->canPick);
}

}  // namespace
}  // namespace VlmTorvan
