/*
 * Builds a small practice level with one shooter and three dummies, then hands the shooter to a
 * script or to the input devices. RangeMap makes the level data and BuildRange turns it into a
 * world, in an order where each step uses the objects made before it. In a scripted run,
 * RangeScript drives the shooter's aim, trigger and movement from the fixed updates, prints the
 * hits and quits the application at the end. Otherwise a ControlsManager steers the shooter and
 * RangeDummies keeps topping up the targets' health.
 */
#include "shell/firing_range.h"

#include <fmt/format.h>

#include "engine/entity.h"
#include "engine/input/input.h"
#include "engine/render/camera2d.h"
#include "engine/render/visuals.h"
#include "engine/transform.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"
#include "game/character_look.h"
#include "game/combat_setup.h"
#include "game/controls_manager.h"
#include "game/game_manager.h"
#include "game/item_spawner.h"
#include "game/jump_pad.h"
#include "game/map_builder.h"
#include "game/player_controller.h"
#include "shell/map_preview.h"

namespace VlmTorvan {

namespace {

constexpr const char* kPlayerName = "Ranger";
constexpr float kStageSeconds = 2.5f;  // per weapon: 1.2 s of fire, then the shots land
constexpr float kFireSeconds = 1.2f;

// Esc quits the range.
class RangeKeys : public engine::Component {
  protected:
    void Update() override {
        if (world().Service<engine::Input>().GetKeyDown(engine::Key::Escape)) world().application().Quit();
    }
};

}  // namespace

GameMap RangeMap(const Content& content) {
    GameMap map;
    map.id = "range";
    map.nameKey = "Range";
    map.center = {4, 4};
    map.halfSize = {20, 9};
    map.background = {0.62f, 0.78f, 0.9f, 1};
    // Each box is a centre and a size: the floor {4, -0.5} by {40, 1} spans x -16 to 24 with its
    // top at y 0, and the shelves' tops are at 2.7 and 4.7. The spawn points below stand 0.9 above
    // these surfaces (0.9, 3.6 and 5.6), so a box that moves must take its spawn point along.
    map.boxes = {{{4, -0.5f}, {40, 1}, "Untagged"},
                 {{-15.5f, 4}, {1, 10}, "Untagged"},
                 {{23.5f, 4}, {1, 10}, "Untagged"},
                 {{14, 2.5f}, {3, 0.4f}, "Untagged"},
                 {{8, 4.5f}, {3, 0.4f}, "Untagged"}};
    // The shooter, then a dummy on the floor and one on each shelf, so that each is in sight.
    map.spawnPoints = {{-2, 0.9f}, {4, 0.9f}, {14, 3.6f}, {8, 5.6f}};
    // Without any map in the content the weapon list stays empty, and the scripted run then starts
    // directly with the melee stage.
    if (!content.maps.empty()) {
        map.weapons = content.maps[0].weapons;
        map.powerUps = content.maps[0].powerUps;
    }
    // A weapon and a power-up to pick up behind the shooter, and a pad to jump from.
    map.weaponSpawnPoints = {{{-8, 0.7f}, std::nullopt}};
    map.powerUpSpawnPoints = {{{-12, 0.7f}, std::nullopt}};
    map.jumpPads = {{{-5, 0.15f}, {2, 0.3f}, 16, {}}};
    map.useDeadZone = true;
    map.deadZoneY = -10;
    return map;
}

// The map needs at least four spawn points, the shooter's and then one per dummy, and the content
// at least one character, because the dummies' character index is taken modulo their count.
RangeScene BuildRange(engine::World& world, const Content& content, const GameMap& map,
                      const RangeOptions& options) {
    RangeScene scene;
    // The pads and the manager must both exist before the launchers are added, and the spawner and
    // the characters take the manager too.
    const BuiltMap built = BuildMap(world, content, map);
    GameManager& manager = SetUpCombat(world, content, map, options.visuals);
    AddJumpPadLaunchers(built.jumpPads, manager);
    CreateItemSpawner(world, manager);
    manager.spawnProtection = 0;  // the range has no spawn protection
    manager.localPlayerName = kPlayerName;
    scene.manager = &manager;

    // The scripted character is steered like a bot: by its aim target, input and trigger.
    PlayerController& player = CreateCharacter(
        world, manager,
        {.character = 0, .playerName = kPlayerName, .isBot = options.scripted,
         .ownerID = manager.localPlayerID, .isMine = true, .position = map.spawnPoints[0],
         .cape = 0, .helmet = 0, .knife = 0});
    scene.player = &player;
    if (!content.items.empty()) {
        // The first cape and the first helmet in content order win: both start at 0 above, and a
        // non-zero id stops later items from replacing them.
        for (const GameItems& item : content.items) {
            if (item.type == ItemType::Cape && !player.cape) player.cape = item.itemID;
            if (item.type == ItemType::Helmet && !player.helmet) player.helmet = item.itemID;
        }
    }
    const char* names[] = {"Dummy A", "Dummy B", "Dummy C"};
    for (int i = 0; i < 3; ++i) {
        // The dummies take the characters after the shooter's, wrapping round: with two characters
        // they get 1, 0 and 1.
        PlayerController& dummy = CreateCharacter(
            world, manager,
            {.character = (i + 1) % static_cast<int>(content.characters.size()), .playerName = names[i],
             .isBot = true, .ownerID = manager.hostID, .isMine = true,
             .position = map.spawnPoints[static_cast<size_t>(i) + 1]});
        dummy.aimTarget = {-100, 1, 0};  // they face the shooter
        scene.dummies.push_back(&dummy);
    }

    engine::Entity& keeper = world.CreateEntity("RangeDummies");
    auto& dummies = keeper.AddComponent<RangeDummies>();
    dummies.dummies = scene.dummies;
    // In a scripted run the damage has to add up until the final health table, so healing is off
    // there.
    dummies.healUp = !options.scripted;

    // Without visuals scene.camera stays null, so users of the scene must not count on it.
    if (options.visuals) {
        AddCharacterLook(player, content);
        for (PlayerController* dummy : scene.dummies) AddCharacterLook(*dummy, content);
        engine::Entity& camera = world.CreateEntity("Camera");
        const Framing framing = FrameMap(map, options.pixels, 0);
        camera.transform().SetPosition({framing.center.x, framing.center.y, -10});
        auto& view = camera.AddComponent<engine::Camera2D>();
        view.orthographicSize = framing.size;
        view.background = map.background;
        view.pixelSize = options.pixels;
        scene.camera = &camera;
        for (PlayerController* pc : {&player, scene.dummies[0], scene.dummies[1], scene.dummies[2]}) {
            auto& label = pc->entity().AddComponent<engine::WorldText>();
            label.text = pc->playerName;
            label.size = 0.35f;
            label.offset = {0, 1.35f};
            label.color = {0.05f, 0.05f, 0.08f, 1};
            label.sortingOrder = 6;
        }
    }

    if (options.scripted) {
        auto& script = world.CreateEntity("RangeScript").AddComponent<RangeScript>();
        // The script gets a copy of the scene, so the manager, player, dummies and camera must be
        // filled in before this point.
        script.scene = scene;
        script.print = options.print;
        return scene;
    }

    // Played by hand.
    world.CreateEntity("RangeKeys").AddComponent<RangeKeys>();
    auto& controls = world.CreateEntity("Controls").AddComponent<ControlsManager>();
    controls.touchControls = options.touch;
    player.controls = &controls;
    engine::World* w = &world;
    player.pointerInWorld = [w]() -> engine::Vec2 {
        // The camera is looked up on each call instead of being captured; with none, the pointer
        // counts as being at the default point.
        engine::Camera2D* camera = engine::Camera2D::Main(*w);
        if (!camera) return {};
        return camera->ScreenToWorldPoint(w->Service<engine::Input>().mousePosition());
    };
    if (options.touch) {
        // The rectangles below are laid out in window pixels from the right edge, so the canvas
        // must have the same size. At 1280 wide, Strike covers x 770 to 880, Throw 890 to 1000 and
        // the aim stick 1040 to 1240.
        world.Service<engine::UISystem>().canvasSize = options.pixels;
        auto stick = [&](const char* name, float x) -> engine::UIJoystick& {
            auto& s = world.CreateEntity(name).AddComponent<engine::UIJoystick>();
            s.rect = {x, 30, 200, 200};
            s.radius = 80;
            return s;
        };
        controls.moveStick.stick = &stick("MoveStick", 40);
        controls.aimStick.stick = &stick("AimStick", options.pixels.x - 240);
        auto button = [&](const char* name, float x, std::function<void()> press) {
            auto& b = world.CreateEntity(name).AddComponent<engine::UIButton>();
            b.rect = {x, 70, 110, 60};
            b.onClick.AddListener(std::move(press));
            auto& text = world.CreateEntity(std::string(name) + "Text").AddComponent<engine::UIText>();
            // The caption is an entity of its own, inset by 10 pixels at the sides and 12 above
            // and below, so it has to move with the button's rectangle.
            text.rect = {x + 10, 82, 90, 36};
            text.fontSize = 20;
            text.text = name;
        };
        // Beside the aim stick, below the floor.
        button("Strike", options.pixels.x - 510, [&player] { player.OwnerMeleeAttack(); });
        button("Throw", options.pixels.x - 390, [&player] { player.OwnerThrowGrenade(); });
    }
    return scene;
}

// Restores full health once a dummy drops below half: 500 is left alone, 499 becomes 1000. In the
// played range a dummy whose character starts with less than 500 is raised by the first update as
// well.
void RangeDummies::Update() {
    if (!healUp) return;
    for (PlayerController* dummy : dummies) {
        if (dummy->health < kDummyHealth / 2) dummy->health = kDummyHealth;
    }
}

void RangeScript::Start() {
    for (PlayerController* dummy : scene.dummies) {
        dummy->health = kDummyHealth;
        // The hit is labelled with the stage at the moment it lands, not when it was fired, so
        // each stage must last until its own shots have arrived.
        dummy->onHurt = [this, dummy](const std::string&, int damage) {
            if (print) print(fmt::format("range: {} hit {} {}", stage_, dummy->playerName, damage));
        };
    }
    stageStart_ = world().time().fixedTime();
}

// Sets a fixed world point slightly above the dummy's position; it doesn't follow the dummy, so a
// stage that needs tracking must call this on each step.
void RangeScript::AimAt(const PlayerController& dummy) {
    const engine::Vec2 at = dummy.position();
    scene.player->aimTarget = {at.x, at.y + 0.35f, 0};
}

// A state machine over step_: the weapons come first, then melee, grenade and a closing pause.
// With three weapons, steps 0 to 2 fire them, 3 strikes, 4 throws and 5 prints the table and
// quits. Time is measured from stageStart_, which next() resets together with entered_.
void RangeScript::FixedUpdate() {
    if (done || !scene.player || !scene.manager || !scene.manager->map) return;
    PlayerController& player = *scene.player;
    const auto& weapons = scene.manager->map->weapons;
    const double now = world().time().fixedTime();
    const double t = now - stageStart_;
    const int weaponStages = static_cast<int>(weapons.size());
    auto next = [&] {
        ++step_;
        stageStart_ = now;
        entered_ = false;
    };
    // True for just the first fixed step of a stage, since entered_ stays set until next() clears
    // it.
    const bool entering = !entered_;
    entered_ = true;
    if (step_ < weaponStages) {
        if (entering) {
            stage_ = weapons[static_cast<size_t>(step_)];
            player.OnGrabWeapon(scene.manager->hostID, step_, -1);  // as the host hands it out
            // The targets rotate with the weapons: weapon 4 aims at 4 % 3 = 1, Dummy B.
            AimAt(*scene.dummies[static_cast<size_t>(step_) % scene.dummies.size()]);
        }
        // The trigger is held for the first 1.2 s and released for the other 1.3 s, so it is
        // already up when the next stage begins.
        player.fireHeld = t < kFireSeconds;
        if (t >= kStageSeconds) next();
        return;
    }
    const int local = step_ - weaponStages;
    if (local == 0) {  // walk up to the first dummy and strike
        if (entering) stage_ = "melee";
        const float reach = scene.dummies[0]->position().x - 1.1f;
        // Walks right until 1.1 short of the dummy, for 4 s at most. With the dummy at x 4 that is
        // x 2.9, 4.9 units from the spawn point. The dummy's position is read anew each step, so
        // one that was pushed is still followed.
        player.input = player.position().x < reach && t < 4 ? 1.0f : 0.0f;
        AimAt(*scene.dummies[0]);
        // Strikes once the shooter has stopped and the melee is charged. If the charge hasn't come
        // by 6 s the stage is given up, so the run can't hang here; the input is 0 on either way
        // out.
        if (player.input == 0 && t > 0.3 && player.meleeCharge >= 1) {
            player.OwnerMeleeAttack();
            next();
        } else if (t >= 6) {
            next();
        }
    } else if (local == 1) {  // from there, a grenade lobbed at the far dummy
        if (entering) {
            stage_ = "grenade";
            player.fireHeld = false;
            AimAt(*scene.dummies[1]);
        } else if (player.grenades == player.data().grenades && t > 0.2) {
            player.OwnerThrowGrenade();
        }
        if (t >= 4) next();
    } else if (t >= 1) {
        PrintHealthTable();
        done = true;
        world().application().Quit();
    }
}

// Names are padded to 8 columns and health to 5, so the rows line up. The dummies are measured
// against kDummyHealth, which Start gave them, but the shooter against its own character's
// maximum.
void RangeScript::PrintHealthTable() {
    if (!print) return;
    print("range: health");
    for (const PlayerController* dummy : scene.dummies)
        print(fmt::format("range:   {:<8} {:>5} / {}", dummy->playerName, dummy->health, kDummyHealth));
    print(fmt::format("range:   {:<8} {:>5} / {}", scene.player->playerName, scene.player->health,
                      scene.player->data().maxHealth));
}

}  // namespace VlmTorvan
