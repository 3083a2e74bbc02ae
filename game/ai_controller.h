// AIController: the brain of a bot. On the owning app (the host) it writes its character's aim
// target, input and trigger and calls its strike and jump, exactly as a player's controls do;
// it sees the level through ray probes of the 2D physics. Its settings come from content.
// BotSpawner (bot_spawner.h) brings the bot back after it dies. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "game/content.h"

namespace engine {
class Collider2D;
class PhysicsCollider;
class Random;
}  // namespace engine

namespace VlmTorvan {

class PlayerController;

class AIController : public engine::Component {
  public:
    // --- settings ---------------------------------------------------------------------------
    int botIndex = 0;
    int skill = 2;
    float sightRange = 12;
    float jumpHeight = 3;
    float gapWidth = 2.5f;
    float edgeOffset = 0.4f;
    float maxSlope = 40;
    float wallProbeLength = 0.8f;
    engine::Vec2 headOffset{0, 1};
    std::string groundTag = "Untagged";
    std::string pickupTag = "Pickup";

    // --- state ------------------------------------------------------------------------------
    engine::Vec3 aim{}, aimGoal{}, wanderPoint{};
    float moveInput = 0;
    bool wantsFire = false, wantsMelee = false;
    PlayerController* controller = nullptr;
    engine::Ref<PlayerController> target;
    engine::Ref<engine::Collider2D> pickup;  // the nearest weapon pickup seen
    std::optional<engine::Vec2> landingPoint;
    bool stepPending = true;
    bool steering = false, holdPosition = false, aboveLanding = false;
    float reachHeight = 0;
    float viewRange = 0;
    std::optional<float> platformTop;
    float reaction = 0;
    float detourTimer = 0;
    int lastHealth = 0;
    int moveDir = 0;
    int pendingEmote = -1;
    float mapLeft = 0, mapRight = 0, mapBottom = 0, mapTop = 0;

    // Takes the settings of content's bot table (a skill below 1 counts as 1).
    void Configure(const BotSettings& settings);
    void InitializeBot(int index) { botIndex = index; }
    void GotHurt() { holdPosition = false; }
    void GetPlayerColliderHeight();

    // --- probes (side is −1 or +1) ----------------------------------------------------------
    bool SideHasGround(int side) const;
    bool SideHasGap(int side) const;
    bool SideHasWall(int side) const;
    bool CanJumpUpOntoAPlatform(int side);
    bool CanLandSide(int side);
    bool HasGroundBelow() const;
    // The first ground above within `distance`, as its hit point.
    std::optional<engine::Vec2> CheckCeiling(float distance) const;
    bool CanSeeTargetPlayer() const;
    bool HasWeaponAndAmmo() const;

    // --- behaviour --------------------------------------------------------------------------
    void DoStep();
    void Attack();
    void DoMove(engine::Vec3 destination);
    void Jump();
    void GetNearestPlayer();
    void FindAWeapon();

    // The range of the thinking delay for a skill: [2/skill, 4/skill] seconds.
    static float MinThinkDelay(int skill) { return 2.0f / static_cast<float>(skill < 1 ? 1 : skill); }
    static float MaxThinkDelay(int skill) { return 4.0f / static_cast<float>(skill < 1 ? 1 : skill); }
    float lastThinkDelay = 0;  // the delay drawn for the pending step

  protected:
    void Start() override;
    void Update() override;

  private:
    engine::Random& random() const;
    engine::Vec2 pos() const;
    bool grounded() const;
    bool Mine(const engine::PhysicsCollider* collider) const;
    bool IsGround(const engine::PhysicsCollider* collider) const;
    bool FlatEnough(engine::Vec2 normal) const;
    engine::Vec3 RandomPointInMap();
    int Toward(float x) const { return x <= pos().x ? -1 : 1; }
    void EmoteRoutine();
};

}  // namespace VlmTorvan
