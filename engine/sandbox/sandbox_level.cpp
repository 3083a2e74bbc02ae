/*
 * Builds the sandbox scene from entities and components, and holds the behaviours that live in it:
 * the following camera, coins, the jump pad and the text readout. BuildSandbox makes the level
 * first, then the player, and last calls FollowPlayer, which gives the camera and the readout the
 * targets they wait for. Coins and the pad recognise the player by the tag that BuildFighter sets.
 * Each coin keeps its own count, and the readout adds them up every frame.
 */
#include "engine/sandbox/sandbox_level.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/input/input.h"
#include "engine/input/scripted_input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/plane_math.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/animator.h"
#include "engine/render/camera2d.h"
#include "engine/render/stick_figure.h"
#include "engine/render/visuals.h"
#include "engine/sandbox/fighter.h"
#include "engine/sandbox/sandbox_texts.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace engine {

namespace {

const Color kRock{0.36f, 0.31f, 0.26f, 1};
const Color kGrass{0.3f, 0.55f, 0.25f, 1};

// `at` is the centre and `size` the full extent: the ground at y -0.5 with height 1 has its top at
// 0. The renderer draws the collider's shape, so the size is set only once.
Entity& Block(World& world, const char* name, Vec2 at, Vec2 size, Color color) {
    Entity& e = world.CreateEntity(name);
    e.transform().SetPosition({at.x, at.y, 0});
    e.AddComponent<BoxCollider2D>().SetSize(size);
    e.AddComponent<ShapeRenderer2D>().color = color;
    return e;
}

Entity& Trigger(World& world, const char* name, const char* tag, Vec2 at, Vec2 size, Color color) {
    Entity& e = Block(world, name, at, size, color);
    e.SetTag(tag);
    e.GetComponent<BoxCollider2D>()->SetTrigger(true);
    // Draws triggers over the blocks, which stay at 0, and under the player's figure at 2.
    e.GetComponent<ShapeRenderer2D>()->sortingOrder = 1;
    return e;
}

bool IsPlayer(const Collider2D& collider) {
    return collider.CompareTag("Player");
}

int CoinsHeld(const World& world) {
    int total = 0;
    // The true argument takes in inactive coins: a collected coin is inactive until it respawns,
    // and its count must not drop out of the total meanwhile.
    for (const Coin* coin : world.FindObjectsOfType<Coin>(true)) total += coin->collected();
    return total;
}

}  // namespace

void CameraFollow::LateUpdate() {
    if (!target) return;
    Vec3 at = transform().position();
    Vec2 goal = Xy(target->transform().position()) + offset;
    // The exponential makes the motion independent of the frame rate: two half steps leave the
    // same remaining distance as one whole step. For a sharpness of 5 and a 0.02 s frame, t is
    // about 0.095. With a positive sharpness it stays below 1, so the camera does not overshoot.
    float t = 1 - std::exp(-sharpness * static_cast<float>(world().time().deltaTime()));
    transform().SetPosition({at.x + (goal.x - at.x) * t, at.y + (goal.y - at.y) * t, at.z});
}

void Coin::OnTriggerEnter2D(Collider2D& other) {
    if (!IsPlayer(other)) return;
    ++collected_;
    // The sound plays from the player's side, since the coin itself is deactivated just below.
    if (auto* audio = other.entity().GetComponentInParent<AudioSource>())
        audio->PlayOneShot(StockClip("pickup"));
    entity().SetActive(false);
    // The world runs the respawn: the coin's own routines stop while it is inactive.
    world().StartRoutine([](Ref<Entity> coin, double delay) -> Routine {
        // The coin and the delay are parameters, not captures, because parameters are kept in the
        // coroutine's frame while the lambda object is gone by the time the wait ends.
        co_await WaitSeconds{delay};
        // The reference comes back empty if the coin was destroyed during the wait.
        if (Entity* e = coin.Get()) e->SetActive(true);
    }(Ref<Entity>(&entity()), respawnSeconds));
}

void JumpPad::OnTriggerStay2D(Collider2D& other) {
    if (!IsPlayer(other)) return;
    Rigidbody2D* body = other.attachedRigidbody();
    // The player can overlap the pad for several steps. After a launch the upward speed exceeds 1,
    // so those steps neither launch nor count again.
    if (!body || body->velocity().y > 1) return;  // already on its way up
    body->SetVelocity({body->velocity().x, launchSpeed});
    ++launches_;
    world().Service<AudioSystem>().PlayOneShot(StockClip("jump"), 1, 0.7f);  // a lower, bigger jump
}

void SandboxHud::Update() {
    if (world().Service<Input>().GetKeyDown(Key::Escape)) world().application().Quit();
    // Escape is handled before this check, so quitting works even while no player is connected.
    if (!text || !fighter) return;
    Vec3 at = fighter->transform().position();
    const std::string line = world().localization().Get("sandbox.hud");
    try {
        // The pattern is known only at run time, hence fmt::runtime, and a bad one throws here.
        // Named arguments let a translation reorder them or leave some out.
        text->text = fmt::format(fmt::runtime(line), fmt::arg("coins", CoinsHeld(world())),
                                 fmt::arg("jumps", fighter->jumps()), fmt::arg("x", at.x),
                                 fmt::arg("y", at.y));
    } catch (const fmt::format_error&) {
        text->text = line;  // a broken table entry shows as it stands
    }
}

SandboxScene BuildSandboxLevel(World& world) {
    SandboxScene scene;
    // Must come before the hint below looks up its text.
    AddSandboxTexts(world.localization());
    Block(world, "Ground", {0, -0.5f}, {44, 1}, kGrass);
    Block(world, "LeftWall", {-22.5f, 5}, {1, 12}, kRock);
    Block(world, "RightWall", {22.5f, 5}, {1, 12}, kRock);
    Block(world, "LowPlatform", {-6, 2.2f}, {4, 0.4f}, kRock);
    Block(world, "HighPlatform", {6, 4}, {4, 0.4f}, kRock);

    // A slope up to a ledge; edge chains run right to left to be solid from above.
    Entity& slope = world.CreateEntity("Slope");
    // The slope rises 2.5 over 6 units, about 23 degrees, from ground level at x 11, then runs
    // level to x 21.
    slope.AddComponent<EdgeCollider2D>().SetPoints({{21, 2.5f}, {17, 2.5f}, {11, 0}});
    slope.AddComponent<ShapeRenderer2D>().outline = kRock;

    Trigger(world, "JumpPad", "JumpPad", {-14, 0.15f}, {2, 0.3f}, {0.9f, 0.3f, 0.6f, 1})
        .AddComponent<JumpPad>();
    int n = 0;
    for (Vec2 at : {Vec2{-6, 3.2f}, Vec2{2, 0.8f}, Vec2{6, 5}, Vec2{-14, 6}}) {
        Entity& coin = Trigger(world, fmt::format("Coin{}", ++n).c_str(), "Pickup", at,
                               {0.5f, 0.5f}, {1, 0.85f, 0.1f, 1});
        coin.AddComponent<Coin>();
    }

    Entity& camera = world.CreateEntity("Camera");
    camera.transform().SetPosition({1, 2.4f, -10});
    camera.AddComponent<Camera2D>().orthographicSize = 6;
    camera.AddComponent<CameraFollow>();
    scene.camera = &camera;

    world.Service<UISystem>();
    Entity& hud = world.CreateEntity("Hud");
    auto& text = hud.AddComponent<UIText>();
    text.rect = {20, 670, 900, 40};
    text.fontSize = 28;
    scene.hud = &text;
    hud.AddComponent<SandboxHud>().text = &text;
    Entity& hint = world.CreateEntity("Hint");
    auto& hintText = hint.AddComponent<UIText>();
    hintText.rect = {20, 20, 1240, 30};
    hintText.fontSize = 20;
    hintText.color = {1, 1, 1, 0.8f};
    hintText.text = world.localization().Get("sandbox.hint");
    return scene;
}

Fighter& BuildFighter(Entity& entity) {
    entity.SetTag("Player");
    auto& body = entity.AddComponent<Rigidbody2D>();
    body.SetFreezeRotation(true);
    auto& shape = entity.AddComponent<BoxCollider2D>();
    shape.SetSize({0.6f, 1.8f});
    // Without friction the fighter does not stick to a wall while it is pushed against it.
    shape.SetFriction(0);
    entity.AddComponent<Animator>();
    entity.AddComponent<AudioSource>();
    auto& figure = entity.AddComponent<StickFigure>();
    figure.sortingOrder = 2;
    figure.style.color = {0.08f, 0.08f, 0.1f, 1};
    // Added last, when the body, animator and audio source it works with are already on the
    // entity.
    return entity.AddComponent<Fighter>();
}

// The camera and hud entities, where set, must carry CameraFollow and SandboxHud, as
// BuildSandboxLevel makes them. For a player without a Fighter the readout stays idle.
void FollowPlayer(SandboxScene& scene, Entity& player) {
    scene.player = &player;
    scene.fighter = player.GetComponent<Fighter>();
    if (scene.camera) scene.camera->GetComponent<CameraFollow>()->target = &player;
    if (scene.hud) scene.hud->entity().GetComponent<SandboxHud>()->fighter = scene.fighter;
}

SandboxScene BuildSandbox(World& world) {
    SandboxScene scene = BuildSandboxLevel(world);
    Entity& player = world.CreateEntity("Player");
    // 0.9 is half the collider's height of 1.8, so the feet start on the ground at y 0.
    player.transform().SetPosition({1, 0.9f, 0});
    BuildFighter(player);
    FollowPlayer(scene, player);
    return scene;
}

// The jump at 20 falls inside the left run that starts at 5 and lasts 67, so it is made while
// running; the strike at 110 and the run back at 130 come after that run has ended.
void ScriptSandboxDemo(ScriptedInput& script) {
    script.HoldAt(5, Key::LeftArrow, 67);
    script.HoldAt(20, Key::Space, 3);
    script.HoldAt(110, Key::LeftControl, 2);
    script.HoldAt(130, Key::RightArrow, 90);
}

}  // namespace engine
