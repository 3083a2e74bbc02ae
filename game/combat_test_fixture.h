// A small arena for combat tests: the shipped content, a map of our own, zero gravity unless a
// test wants it, the match stand-in with its pools, and helpers to add characters and walls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/test_fixture.h"
#include "engine/transform.h"
#include "game/combat_setup.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/pickups.h"
#include "game/player_controller.h"

namespace VlmTorvan::testing {

// Every call a character sends, with its target.
struct RecordingTransport : CharacterTransport {
    struct Sent {
        std::string character, name;
        Target target;
    };
    std::vector<Sent> sent;
    bool deliverToAll = true;  // run calls to All here, like an app alone
    int32_t sender = 1;
    // Records the call before running it, so calls made from inside call.run land after the one
    // that caused them. Calls to targets other than All and AllSaved are recorded but not run
    // here.
    void Deliver(PlayerController& character, Target target, bool, const CharacterCall& call) override {
        sent.push_back({character.playerName, std::string(call.name), target});
        if (deliverToAll && (target == Target::All || target == Target::AllSaved))
            call.run(character, sender);
    }
    // Both name and target must match. The comparison yields a bool that adds 0 or 1 to the count.
    int Count(std::string_view name, Target target) const {
        int n = 0;
        for (const auto& s : sent) n += s.name == name && s.target == target;
        return n;
    }
};

class CombatTest : public engine::testing::WorldTest {
  protected:
    // Content and map are filled in before SetUpCombat receives them, and manager_ is null until
    // it returns. EXPECT_TRUE doesn't stop the constructor, so a failed load still goes on to
    // build the arena from whatever was read.
    CombatTest() {
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        EXPECT_TRUE(load.ok());
        content_ = std::move(load.content);
        map_.id = "arena";
        map_.center = {0, 0};
        // With the center at 0, the play rectangle runs from -40 to 40 in x and -20 to 20 in y.
        map_.halfSize = {40, 20};
        // List order matters to tests that use weapon references: 0 is the pistol and 5 the
        // slowgun, while -1 means character 0's starting weapon.
        map_.weapons = {"pistol", "smg", "shotgun", "sniper", "rocket", "slowgun"};
        map_.powerUps = {"health", "grenades", "ammo"};
        map_.deadZoneY = -10;
        physics().SetGravity({0, 0});
        manager_ = &SetUpCombat(world(), content_, map_);
        manager_->spawnProtection = 0;
        manager_->localPlayerName = "Ada";
        manager_->soundSink = [this](std::string_view s) { sounds_.emplace_back(s); };
    }

    engine::PhysicsWorld& physics() { return world().Service<engine::Physics2D>().physics(); }

    PlayerController& AddCharacter(std::string name, engine::Vec2 at, int character = 0,
                                   int32_t owner = 1, bool isBot = false, bool isMine = true) {
        PlayerController& pc = CreateCharacter(
            world(), *manager_,
            {.character = character, .playerName = std::move(name), .isBot = isBot,
             .ownerID = owner, .isMine = isMine, .position = at});
        return pc;
    }

    engine::Entity& AddBox(engine::Vec2 center, engine::Vec2 size, std::string tag = "Untagged",
                           bool trigger = false) {
        // The tag is passed here before the next line moves it away; in the other order
        // CreateEntity would get a moved-from string.
        engine::Entity& e = world().CreateEntity(tag);
        e.SetTag(std::move(tag));
        e.transform().SetPosition({center.x, center.y, 0});
        auto& box = e.AddComponent<engine::BoxCollider2D>();
        box.SetSize(size);
        box.SetTrigger(trigger);
        return e;
    }

    // A pickup's trigger tagged "Pickup", not on the network.
    Pickup& AddPickup(engine::Vec2 center, PickupKind kind) {
        engine::Entity& e = AddBox(center, {0.6f, 0.6f}, "Pickup", true);
        auto& pickup = e.AddComponent<Pickup>();
        pickup.mNoAutoObject = true;
        pickup.kind = kind;
        return pickup;
    }

    // Counts exact id matches since the fixture was built, repeats included.
    int SoundCount(std::string_view id) const {
        int n = 0;
        for (const auto& s : sounds_) n += s == id;
        return n;
    }

    Content content_;
    GameMap map_;
    GameManager* manager_ = nullptr;
    std::vector<std::string> sounds_;
};

}  // namespace VlmTorvan::testing
