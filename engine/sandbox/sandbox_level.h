// The sandbox level: ground, platforms, a slope and walls, coins to pick up, a jump pad, a
// stick figure to run it with, a camera that follows it, and a HUD. Built into the World's
// active scene; main thread only.
#pragma once

#include "engine/component.h"
#include "engine/physics/contact_receiver2d.h"

namespace engine {

class Fighter;
class UIText;
class World;

// Follows a target entity, easing towards it.
class CameraFollow : public Component {
  public:
    Entity* target = nullptr;
    float sharpness = 6;  // per second
    Vec2 offset{0, 1.5f};

  protected:
    void LateUpdate() override;
};

// A trigger that a "Player" collects; it comes back after `respawnSeconds`.
class Coin : public Component, public ContactReceiver2D {
  public:
    float respawnSeconds = 3;
    int collected() const { return collected_; }
    void OnTriggerEnter2D(Collider2D& other) override;

  private:
    int collected_ = 0;
};

// A trigger that throws a "Player" standing in it upwards.
class JumpPad : public Component, public ContactReceiver2D {
  public:
    float launchSpeed = 14;
    int launches() const { return launches_; }
    void OnTriggerStay2D(Collider2D& other) override;

  private:
    int launches_ = 0;
};

// Writes the player's progress into the HUD text every frame; Escape quits.
class SandboxHud : public Component {
  public:
    UIText* text = nullptr;
    Fighter* fighter = nullptr;

  protected:
    void Update() override;
};

struct SandboxScene {
    Entity* player = nullptr;
    Fighter* fighter = nullptr;
    UIText* hud = nullptr;
    Entity* camera = nullptr;
};

// The level with its camera and HUD but without a player; `player` and `fighter` stay null
// until FollowPlayer.
SandboxScene BuildSandboxLevel(World& world);
// Makes `entity` a playable stick figure: body, collider, animator, sounds, drawing, Fighter.
Fighter& BuildFighter(Entity& entity);
// Points the camera and the HUD at `player`, a figure made by BuildFighter.
void FollowPlayer(SandboxScene& scene, Entity& player);
// The level with its "Player" figure.
SandboxScene BuildSandbox(World& world);

class ScriptedInput;
// The demo run: left and up onto the low platform, taking its coin, a strike, then back right.
void ScriptSandboxDemo(ScriptedInput& script);

}  // namespace engine
