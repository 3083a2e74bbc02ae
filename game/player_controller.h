// PlayerController: one fighter, human or bot. Its owner's copy simulates it (controls or the
// bot brain, movement, weapon, melee, grenades, death) and sends its state; every other copy
// follows by interpolation. Damage, pick-ups, emotes and scores travel as character calls; each
// handler first checks that its sender may speak for the character (the owner, or the host for
// bots) and that a hit's attacker is the sender's own character. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "game/content.h"
#include "game/state_sender.h"

namespace engine {
class Entity;
class PhysicsCollider;
class Rigidbody2D;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;
class HeldWeapon;
class MeleeWeaponController;
class MovementController;
class ObjectPooler;
class ControlsManager;
class EmotePopup;

// The weapon reference of character `index`'s starting weapon: 5 for body 4 (its starting
// weapon is also map weapon 5), else −1 − index.
int StartingWeaponRef(int characterIndex);

class PlayerController : public engine::Component {
  public:
    // --- set at creation --------------------------------------------------------------------
    int character = 0;       // index into the character list
    int characterIndex = 0;  // the active body
    std::string playerName;
    bool isBot = false;
    int botIndex = 0;
    int32_t ownerID = 0;  // the owning player's id (the host for bots)
    bool isMine = true;   // this app owns the character
    int cape = 0, helmet = 0, knife = 0;
    int kills = 0, deaths = 0, otherScore = 0;
    int spawned = 0;
    float throwForce = 20;
    std::vector<std::string> hurtSounds;
    std::string throwSound;

    // --- state ------------------------------------------------------------------------------
    int health = 0;
    int weaponRef = 0;
    bool isDead = false;
    engine::Vec3 aim{}, aimTarget{};
    engine::Vec2 syncTarget{};
    int grenades = 0;
    int streakCount = 0;
    float streakTimer = 1;
    bool fireHeld = false;
    float input = 0;
    float timeSinceSpawn = 0;
    float meleeCharge = 0;
    bool moving = false, falling = false;
    bool isLocal = false;
    bool wasGrounded = false;
    bool deadZoned = false;
    double lastGroundChange = -1e9;
    bool onJumpPad = false;
    std::string lastAttacker;
    double lerpElapsed = 0, lastSyncTime = 0, prevSyncTime = 0, syncInterval = 0;
    engine::Vec3 lerpStart{};
    StateSender stateSender;
    float facing = 1;       // horizontal scale: +1 right, −1 left
    float weaponAngle = 0;  // the gun's world angle (plus 180 while facing left)
    int lastEmote = -1;     // the emote bubble's picture, −1 for none

    // --- parts ------------------------------------------------------------------------------
    GameManager* manager = nullptr;
    ObjectPooler* pooler = nullptr;
    ControlsManager* controls = nullptr;  // the local human's controls
    engine::Rigidbody2D* body = nullptr;
    MovementController* movement = nullptr;
    MeleeWeaponController* melee = nullptr;
    engine::Entity* weaponPivot = nullptr;
    engine::Entity* throwPoint = nullptr;
    engine::Entity* shield = nullptr;
    engine::Ref<HeldWeapon> weapon;
    engine::Ref<EmotePopup> emotePopup;  // the bubble over the character, when it has one
    const Weapon* weaponTemplate = nullptr;
    // The world point under the mouse, for keyboard aiming.
    std::function<engine::Vec2()> pointerInWorld;

    const CharacterData& data() const;
    bool invulnerable() const;
    bool IsPlayerOurs() const;
    const std::string& GetOwner() const { return playerName; }
    engine::Vec2 position() const;

    void RestartPlayer();
    void EquipStartingWeapon();
    // Holds a copy of `weapon` (dropping the held one) with weapon reference `ref`.
    void HoldWeapon(const Weapon& weapon, int ref);
    void DisarmItem();
    // Destroys the character everywhere (through its networked object when it has one).
    void TnoDestroy();
    void Jump();
    void OwnerMeleeAttack();
    void OwnerThrowGrenade();
    void DeadZoned();
    void Land();

    // --- sending (the owner's side) ---------------------------------------------------------
    void SendShoot();
    void SendEmote(int emote);

    // --- the character calls, as each copy receives them ------------------------------------
    void OnSetPoS(int32_t sender, float input, engine::Vec3 aim, bool moving, bool falling,
                  engine::Vec2 bodyPosition);
    void OnHurt(int32_t sender, const std::string& attacker, int amount, bool byWeapon);
    void OnShoot(int32_t sender, engine::Vec3 aim, engine::Vec2 bodyPosition);
    void OnThrowGrenade(int32_t sender);
    void OnMeleeAttack(int32_t sender);
    void OnGrabWeapon(int32_t sender, int weapon, int spawnPoint);
    void OnReceivePowerUp(int32_t sender, int powerUp, int spawnPoint);
    void OnEmote(int32_t sender, int emote);
    void OnUpdateOthers(int32_t sender, int health);
    void OnUpdateScoreInBoard(int32_t sender);
    void OnAddScore(int32_t sender, const std::string& name, bool addKill, bool addDeath,
                    int bonus);

    int scoreboardRefreshes = 0;  // UpdateScoreInBoard calls seen
    // Told of each hit this copy applied (the range prints them).
    std::function<void(const std::string& attacker, int damage)> onHurt;

  protected:
    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;

  private:
    bool FromOwner(int32_t sender) const;
    bool FromHost(int32_t sender) const;
    void Die(const std::string& killer);
    void ReadControls();
    void FaceAndAim();
    void SendState();
    void Reject(int32_t sender, std::string_view call);
};

// Sends "Hurt" to every copy of `victim` (the hitting client's call; the attacker's character
// may be gone by then).
void SendHurt(GameManager& manager, PlayerController& victim, const std::string& attacker,
              int amount, bool byWeapon);

// The character a physics collider belongs to, or null.
PlayerController* CharacterOf(const engine::PhysicsCollider* collider);

// What to make a character from.
struct CharacterSetup {
    int character = 0;
    std::string playerName{};
    bool isBot = false;
    int32_t ownerID = 1;
    bool isMine = true;
    engine::Vec2 position{};
    int cape = 0, helmet = 0, knife = 0;
};

// Builds a character entity: body, collider tagged "Player", movement, weapon pivot, throw
// point, melee box and shield. It starts on its first frame.
PlayerController& CreateCharacter(engine::World& world, GameManager& manager,
                                  const CharacterSetup& setup);
// The same on an entity that exists (a networked copy made from a template).
PlayerController& BuildCharacter(engine::Entity& root, GameManager& manager, const CharacterSetup& setup);

}  // namespace VlmTorvan
