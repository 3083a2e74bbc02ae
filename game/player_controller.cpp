/*
 * Runs one character, with its owner's copy leading and the other copies following. FixedUpdate
 * drives it: it takes aim and movement from controls, a brain or received state, glides remote
 * copies towards their last known position, notices death and lets the owner send its state. Calls
 * meant for other copies go through GameManager::Deliver as a name with arguments plus a lambda
 * that runs the matching On... method, and that method checks the sender before it changes
 * anything. Start has to finish first, since it registers the character and sets the flag
 * FixedUpdate waits for. BuildCharacter assembles the entity and connects its parts.
 */
#include "game/player_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/character_net.h"
#include "game/combat_math.h"
#include "game/controls_manager.h"
#include "game/damage_popup.h"
#include "game/emote_popup.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/grenade_controller.h"
#include "game/held_weapon.h"
#include "game/melee_weapon_controller.h"
#include "game/movement_controller.h"
#include "game/object_pooler.h"
#include "game/pooled_effect.h"
#include "net/objects/engine_values.h"

namespace VlmTorvan {

using Target = CharacterTransport::Target;

namespace {

// The list entry a pick-up hands over: `index` itself for spawn point −1, else the point's own
// item. −1 for anything out of range (the values come from the network).
int PickedIndex(int index, int spawnPoint, const std::vector<ItemSpawnPoint>& points, size_t count) {
    if (spawnPoint != -1) {
        if (spawnPoint < 0 || static_cast<size_t>(spawnPoint) >= points.size()) return -1;
        index = points[spawnPoint].onlySpawnThisHere.value_or(-1);
    }
    // Tested after both routes, so an item named by a spawn point is held to the list's size as
    // well.
    return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}

}  // namespace

// Characters other than 4 get negative references, which cannot collide with the list indexes
// OnGrabWeapon passes on: character 0 gives −1 and character 3 gives −4. Character 4 gives 5.
int StartingWeaponRef(int characterIndex) { return characterIndex == 4 ? 5 : -1 - characterIndex; }

// The collider may sit on a child entity, so the search goes up through the parents.
PlayerController* CharacterOf(const engine::PhysicsCollider* collider) {
    engine::Entity* entity = collider ? collider->entity() : nullptr;
    return entity ? entity->GetComponentInParent<PlayerController>() : nullptr;
}

void SendHurt(GameManager& manager, PlayerController& victim, const std::string& attacker,
              int amount, bool byWeapon) {
    manager.Deliver(victim, Target::All, false,
                    {"Hurt", {attacker, amount, byWeapon}, [&](PlayerController& copy, int32_t sender) {
                         copy.OnHurt(sender, attacker, amount, byWeapon);
                     }});
}

// --- queries -------------------------------------------------------------------------------

const CharacterData& PlayerController::data() const {
    // Handed out when there is no content or the index is out of range, so callers can read fields
    // without testing first.
    static const CharacterData none;
    if (!manager || !manager->content) return none;
    const auto& list = manager->content->characters;
    return characterIndex >= 0 && static_cast<size_t>(characterIndex) < list.size()
               ? list[characterIndex]
               : none;
}

bool PlayerController::invulnerable() const {
    // timeSinceSpawn stands still until the match has started, so protection cannot run out while
    // players wait.
    return manager && timeSinceSpawn < manager->spawnProtection;
}

bool PlayerController::IsPlayerOurs() const {
    return manager && playerName == manager->localPlayerName;
}

engine::Vec2 PlayerController::position() const { return Flat(transform().position()); }

bool PlayerController::FromOwner(int32_t sender) const {
    return manager && manager->MaySpeakFor(sender, {ownerID, isBot});
}

bool PlayerController::FromHost(int32_t sender) const { return manager && sender == manager->hostID; }

void PlayerController::Reject(int32_t sender, std::string_view call) {
    // The manager says whether this is the sender's first rejection, so a client that keeps
    // sending bad calls cannot flood the log.
    if (manager && manager->FirstRejection(sender))
        world().log().Warning("{} on {} from player {} ignored (further calls it may not send are "
                              "ignored quietly)",
                              call, playerName, sender);
}

void PlayerController::TnoDestroy() {
    // A networked character has to go through its network object; one without is simply removed
    // from this world.
    if (auto* net = entity().GetComponent<CharacterNet>(); net && net->vlmObject()) {
        net->DestroySelf();
    } else {
        world().Destroy(entity());
    }
}

// --- life ----------------------------------------------------------------------------------

void PlayerController::Start() {
    if (!manager) manager = world().Service<GameContext>().gameManager;
    if (!manager) return;
    if (!pooler) pooler = manager->pooler;
    // The network object's word on ownership replaces whatever BuildCharacter was given, and it
    // must be read before isLocal and RememberOwner use it.
    if (auto* net = entity().GetComponent<CharacterNet>(); net && net->vlmObject()) {
        isMine = net->isMine();
        ownerID = net->ownerID();
        if (movement) movement->isMine = isMine;
        if (body && !isMine) body->SetKinematic(true);
    }
    world().MoveToScene(entity(), "Game");
    isLocal = isMine && !isBot && IsPlayerOurs();
    manager->playerControllers.push_back(this);
    manager->RememberOwner(playerName, {ownerID, isBot});
    // Comes before the data() reads below, because it sets the characterIndex that data() looks
    // up.
    RestartPlayer();
    if (movement) {
        movement->moveSpeed = data().moveSpeed;
        movement->jumpForce = data().jumpForce;
        movement->isMine = isMine;
    }
    grenades = data().grenades;
    if (manager->content) hurtSounds = manager->content->match.hurtSounds;
    EquipStartingWeapon();
    // Set last: FixedUpdate returns early until then, so it does not see health or equipment half
    // set up.
    spawned = 1;
}

void PlayerController::OnDestroy() {
    // The match may have gone first (a world shutting down).
    const GameContext* context = world().FindService<GameContext>();
    // The manager pointer is compared with the one the context still holds before it is followed,
    // because it may outlive the match it points to.
    if (!manager || !context || context->gameManager != manager) return;
    std::erase(manager->playerControllers, this);
    if (manager->localPlayer == this) manager->localPlayer = nullptr;
}

void PlayerController::RestartPlayer() {
    // An out-of-range `character` leaves characterIndex as it was. A negative value turns huge in
    // the cast and fails the first test already.
    if (manager && manager->content &&
        static_cast<size_t>(character) < manager->content->characters.size() && character >= 0)
        characterIndex = character;
    health = data().maxHealth;
    DisarmItem();
}

void PlayerController::EquipStartingWeapon() {
    if (!manager || !manager->content || data().startingWeapon.empty()) return;
    if (const Weapon* weapon = manager->content->FindWeapon(data().startingWeapon))
        HoldWeapon(*weapon, StartingWeaponRef(characterIndex));
}

void PlayerController::HoldWeapon(const Weapon& template_, int ref) {
    DisarmItem();
    // Keeps the address of the template, so the Weapon passed in must outlive the time it is held;
    // the callers here pass entries found in the manager's content.
    weaponTemplate = &template_;
    weaponRef = ref;
    engine::Entity& gun = world().CreateEntity("Weapon", weaponPivot ? weaponPivot : &entity());
    auto& held = gun.AddComponent<HeldWeapon>();
    held.Equip(template_, *this, manager);
    weapon = engine::Ref<HeldWeapon>(&held);
}

void PlayerController::DisarmItem() {
    // The reference gives null once the weapon is gone, so calling this with empty hands, or twice
    // in a row, does no harm.
    if (HeldWeapon* held = weapon.Get()) world().Destroy(held->entity());
    weapon = {};
}

// --- the physics step ----------------------------------------------------------------------

void PlayerController::FixedUpdate() {
    if (!manager || !spawned) return;
    const float dt = static_cast<float>(world().time().deltaTime());
    // A dead character stays in the world until TnoDestroy runs, so it is made untouchable and
    // motionless here in the meantime.
    if (isDead) {
        for (auto* collider : entity().GetComponentsInChildren<engine::Collider2D>(true))
            collider->SetEnabled(false);
        if (body) {
            body->SetKinematic(true);
            body->SetVelocity({});
        }
        if (movement) movement->move = {};
        if (shield) shield->SetActive(false);
    } else {
        if (isLocal) manager->localPlayer = this;
        if (timeSinceSpawn < manager->spawnProtection) {
            if (manager->matchStarted) timeSinceSpawn += dt;
            if (shield) shield->SetActive(true);
        } else if (shield) {
            shield->SetActive(false);
        }
        falling = body && body->velocity().y < 0;
        // The flag makes the fall count once. DeadZoned puts health at 0, and the death check
        // further down picks that up in this same step.
        if (manager->useDeadZone && position().y < manager->deadZoneY && !deadZoned) {
            DeadZoned();
            deadZoned = true;
        }
        if (isMine && !isBot && IsPlayerOurs()) {
            ReadControls();
        } else if (isMine) {
            // A bot's brain writes aimTarget, and its owner's copy follows it without easing.
            if (!manager->gameOver) aim = aimTarget;
        } else {
            const engine::Vec3 gap = aimTarget - aim;
            // Closes a fixed share of the gap each step: at dt 0.02 the share is 0.02 × 15 = 0.3,
            // so a gap of 10 shrinks to 7 and then to 4.9. From a dt of 1/15 upwards it lands on
            // the target at once. The comparison below also catches a zero gap, which could not be
            // normalized.
            const float most = dt * gap.Length() * 15;
            aim = gap.Length() <= most ? aimTarget : aim + gap.Normalized() * most;
        }
        if (isMine) {
            const float rate = melee ? melee->settings.attackRate : 4;
            // Refills the charge that OwnerMeleeAttack spends. At a rate of 4 it goes from 0 to 1
            // in a quarter of a second.
            if (meleeCharge < 1) meleeCharge += dt * rate;
            // The timer is set by Die when a kill is credited; once it has run out the next kill
            // starts a new streak.
            if (streakTimer > 0) {
                streakTimer -= dt;
            } else {
                streakCount = 0;
            }
        }
        if (movement) {
            movement->input = input;
            if (movement->grounded) {
                const double now = world().time().time();
                // lastGroundChange is renewed on each grounded step, so this measures time spent
                // in the air. A gap of 0.1 seconds or less, such as a bump in the floor, makes no
                // landing dust or sound.
                if (!wasGrounded && now - lastGroundChange > 0.1) Land();
                wasGrounded = true;
                lastGroundChange = now;
            } else {
                wasGrounded = false;
            }
        }
        // Runs after aim has been settled by one of the branches above, so facing and weapon angle
        // belong to this step.
        FaceAndAim();
    }
    if (!isMine && syncTarget != engine::Vec2{}) {
        syncInterval = lastSyncTime - prevSyncTime;
        // Glides over the time that lay between the last two samples. If they came 0.1 seconds
        // apart, then 0.05 seconds after the newer one the copy is halfway from lerpStart to
        // syncTarget; the clamp stops it there at the target when the next sample is late.
        lerpElapsed += dt;
        // A first sample, or two in one frame, has no interval: jump to it.
        const double fraction =
            syncInterval > 0 ? std::clamp(lerpElapsed / syncInterval, 0.0, 1.0) : 1.0;
        const engine::Vec2 from = Flat(lerpStart);
        const engine::Vec2 to = from + (syncTarget - from) * static_cast<float>(fraction);
        if (body) {
            body->SetPosition(to);
        } else {
            transform().SetPosition({to.x, to.y, 0});
        }
    }
    // After the match is over nobody dies any more (and nothing is announced each step).
    if (health <= 0 && !isDead && !manager->gameOver) {
        // Set before anything is sent, so this block runs once per life. Each copy reaches it on
        // its own when its health runs out, but only the owner's announces the death.
        isDead = true;
        DisarmItem();
        if (isMine) {
            manager->Deliver(*this, Target::AllSaved, false,
                             {"UpdateOthers", {health}, [h = health](PlayerController& c, int32_t s) {
                                  c.OnUpdateOthers(s, h);
                              }});
            if (IsPlayerOurs()) manager->respawnPending = true;
        }
        // Called on remote copies too, because the killer's streak may have to be counted on this
        // app.
        Die(lastAttacker);
    }
    if (isMine && !isDestroyed()) SendState();
}

void PlayerController::ReadControls() {
    if (controls) {
        if (controls->EmoteKey(0)) SendEmote(0);
        if (controls->EmoteKey(1)) SendEmote(1);
        if (controls->EmoteKey(2)) SendEmote(2);
    }
    // Uses the input left by the previous step, as the new value is read further down.
    moving = body && body->velocity().x != 0 && movement && movement->grounded && input != 0;
    // An open menu stops the character walking but leaves its aim where it was.
    if (manager->menuOpen) {
        input = 0;
        return;
    }
    if (!controls) {
        // Driven by a brain (autoplay) or a script instead of controls: it aims as bots do.
        if (!manager->gameOver) aim = aimTarget;
        return;
    }
    if (!manager->matchStarted || manager->gameOver) return;
    if (controls->touchControls) {
        engine::Vec2 direction{controls->aimX, controls->aimY};
        // A released stick keeps the gun level, pointing the way the character faces.
        direction = direction.Length() > 0 ? direction * (1 / direction.Length()) : engine::Vec2{facing, 0};
        const float pivotY = weaponPivot ? weaponPivot->transform().position().y : position().y;
        aim = {position().x + direction.x, pivotY + direction.y, 0};
        input = controls->horizontal;
    } else {
        if (pointerInWorld) {
            const engine::Vec2 p = pointerInWorld();
            // An unusable pointer position keeps the last aim; receivers would drop a message
            // holding such a value.
            if (Finite(p)) aim = {p.x, p.y, 0};
        }
        input = controls->rawHorizontal;
    }
    if (controls->jump) Jump();
    fireHeld = controls->fire;
    if (!controls->touchControls) {
        if (controls->StrikePressed()) OwnerMeleeAttack();
        if (controls->ThrowPressed()) OwnerThrowGrenade();
    }
}

void PlayerController::FaceAndAim() {
    const float x = position().x;
    // An aim exactly above or below changes nothing, so the character keeps facing the way it did.
    if (aim.x > x) facing = 1;
    if (aim.x < x) facing = -1;
    engine::Vec3 scale = transform().localScale();
    // The absolute value matters: the stored scale is already negative when facing left, and
    // multiplying it again would flip the character back on the next step.
    transform().SetLocalScale({facing * std::abs(scale.x), 1, 1});
    const engine::Vec2 pivot =
        weaponPivot ? Flat(weaponPivot->transform().position()) : position();
    const engine::Vec2 to = Flat(aim) - pivot;
    // Facing left mirrors the character, so the angle takes an extra half turn. Aiming straight
    // left gives 180 + 180 = 360 degrees, which is level again.
    weaponAngle = std::atan2(to.y, to.x) * kDegrees + (facing < 0 ? 180.0f : 0.0f);
}

void PlayerController::SendState() {
    const float now = static_cast<float>(world().time().time());
    const bool grounded = movement && movement->grounded;
    // The sender object decides from the time and the current state whether this step is worth a
    // message, and whether it goes to Others or OthersSaved.
    const StateSender::Send send = stateSender.Decide(now, input, aim.x, moving, falling, grounded);
    if (send == StateSender::Send::Nothing) return;
    const Target target = send == StateSender::Send::Others ? Target::Others : Target::OthersSaved;
    manager->Deliver(*this, target, true,
                     {"SetPoS",
                      {input, VlmNET::ToWire(aim), moving, falling, VlmNET::ToWire(position())},
                      [in = input, a = aim, m = moving, f = falling, p = position()](
                          PlayerController& c, int32_t s) { c.OnSetPoS(s, in, a, m, f, p); }});
}

// --- owner actions -------------------------------------------------------------------------

void PlayerController::Jump() {
    // A jump needs firm ground, so the call ReadControls makes in a later airborne step has no
    // effect.
    if (onJumpPad || !movement || !movement->grounded || !movement->canJump) return;
    movement->Jump();
    manager->PlayRandom(data().jumpSFX);
}

void PlayerController::Land() {
    if (pooler && pooler->FindPool("LandDust")) {
        const engine::Vec2 at = position();
        pooler->Spawn("LandDust", {at.x, at.y, 0});
    }
    manager->PlayRandom(data().landingsSFX);
}

void PlayerController::OwnerMeleeAttack() {
    if (meleeCharge < 1 || isDead) return;
    // Spent before the call goes out, so a second press cannot strike until FixedUpdate has
    // refilled it.
    meleeCharge = 0;
    manager->Deliver(*this, Target::All, true,
                     {"MeleeAttack", {}, [](PlayerController& c, int32_t s) { c.OnMeleeAttack(s); }});
}

void PlayerController::OwnerThrowGrenade() {
    if (grenades < 1 || isDead) return;
    // The count drops here, on the owner's copy. OnThrowGrenade does not touch it and must not, or
    // the owner would pay twice.
    --grenades;
    manager->Deliver(*this, Target::All, true,
                     {"ThrowGrenade", {}, [](PlayerController& c, int32_t s) { c.OnThrowGrenade(s); }});
}

void PlayerController::SendShoot() {
    manager->Deliver(*this, Target::All, true,
                     {"Shoot", {VlmNET::ToWire(aim), VlmNET::ToWire(position())},
                      [a = aim, p = position()](PlayerController& c, int32_t s) { c.OnShoot(s, a, p); }});
}

void PlayerController::SendEmote(int emote) {
    manager->Deliver(*this, Target::All, true,
                     {"Emote", {emote}, [emote](PlayerController& c, int32_t s) { c.OnEmote(s, emote); }});
}

void PlayerController::DeadZoned() {
    health = 0;
    // Naming the character as its own attacker makes Die treat the fall as a suicide: no streak,
    // no kill, one death.
    lastAttacker = playerName;
    if (pooler && manager->map && pooler->FindPool(manager->map->deadZoneEffect))
        pooler->Spawn(manager->map->deadZoneEffect, {position().x, manager->deadZoneY, 0});
}

void PlayerController::Die(const std::string& killer) {
    if (manager->gameOver) return;
    // The killer may be gone or unknown; then no streak is counted, but the death is still
    // reported.
    PlayerController* k = manager->GetPlayerControllerOfPlayer(killer);
    // A suicide earns no streak.
    const bool credited = k && k != this &&
                          ((k == manager->localPlayer && !(isLocal || IsPlayerOurs())) ||
                           (k->isBot && manager->isHost()));
    if (credited && manager->content) {
        ++k->streakCount;
        k->streakTimer = manager->content->match.killStreakWindow;
        const auto& table = manager->content->match.killData;
        if (k->streakCount >= 2 && !table.empty()) {
            // The second kill of a streak reads entry 1. With a table of 4 entries the fifth kill
            // asks for entry 4 and is held at 3, so long streaks keep earning the last bonus.
            const int entry = std::clamp(k->streakCount - 1, 0, static_cast<int>(table.size()) - 1);
            const int bonus = table[entry].bonusScore;
            // Sent on the killer's character, not the victim's, because OnAddScore wants the
            // sender to own the character it arrives on.
            manager->Deliver(*k, Target::All, false,
                             {"AddScore", {killer, false, false, bonus},
                              [killer, bonus](PlayerController& c, int32_t s) {
                                  c.OnAddScore(s, killer, false, false, bonus);
                              }});
        }
    }
    // From here on there must be one report per death, so the other copies stop.
    if (!isMine) return;
    manager->SendSomeoneDied(playerName, killer);
    const std::string own = playerName;
    // For a suicide this is false, so the first AddScore carries no kill and the second one still
    // counts the death.
    const bool kill = killer != own;
    manager->Deliver(*this, Target::All, false,
                     {"AddScore", {killer, kill, false, 0}, [killer, kill](PlayerController& c, int32_t s) {
                          c.OnAddScore(s, killer, kill, false, 0);
                      }});
    manager->Deliver(*this, Target::All, false,
                     {"AddScore", {own, false, true, 0}, [own](PlayerController& c, int32_t s) {
                          c.OnAddScore(s, own, false, true, 0);
                      }});
    // The one-second wait leaves the character in place, disabled by FixedUpdate, before it is
    // removed.
    Invoke("TnoDestroy", 1.0, [this] { TnoDestroy(); });
    manager->Deliver(*this, Target::All, false,
                     {"UpdateScoreInBoard", {}, [](PlayerController& c, int32_t s) { c.OnUpdateScoreInBoard(s); }});
}

// --- received calls ------------------------------------------------------------------------

void PlayerController::OnSetPoS(int32_t sender, float sentInput, engine::Vec3 sentAim,
                                bool sentMoving, bool sentFalling, engine::Vec2 bodyPosition) {
    if (!FromOwner(sender)) return Reject(sender, "SetPoS");
    // One value that is not finite would spread into position and angle, so the whole message is
    // dropped.
    if (!std::isfinite(sentInput) || !Finite(sentAim) || !Finite(bodyPosition)) return;
    if (isMine) return;  // the owner's own copy is the source of truth
    syncTarget = bodyPosition;
    aimTarget = sentAim;
    input = std::clamp(sentInput, -1.0f, 1.0f);
    moving = sentMoving;
    falling = sentFalling;
    // A new glide starts from where the copy stands now, not from the old target, so a sample that
    // arrives early causes no jump. The two times move along by one to give FixedUpdate the latest
    // interval.
    lerpElapsed = 0;
    lerpStart = transform().position();
    prevSyncTime = lastSyncTime;
    lastSyncTime = world().time().time();
}

void PlayerController::OnHurt(int32_t sender, const std::string& attacker, int amount,
                              bool byWeapon) {
    const CharacterOwner* attackerOwner = manager ? manager->OwnerOfName(attacker) : nullptr;
    // The attacker's side reports a hit, so the sender is checked against the attacker's owner and
    // not against this character's.
    if (!attackerOwner || !manager->MaySpeakFor(sender, *attackerOwner))
        return Reject(sender, "Hurt");
    if (manager->gameOver || invulnerable()) return;
    int damage = amount;
    if (byWeapon) {
        // With byWeapon set, `amount` is a weapon reference and not a number of points. The damage
        // comes from this app's own content, and a reference that leads nowhere does nothing.
        const Weapon* weapon =
            manager->content && manager->map ? manager->content->ResolveWeaponRef(*manager->map, amount)
                                             : nullptr;
        if (!weapon) return;
        damage = weapon->damage;
    }
    // A negative amount would heal.
    if (damage < 0) return;
    // May go below 0; the next FixedUpdate turns that into a death, with lastAttacker as the
    // killer.
    health -= damage;
    if (manager->showDamagePopups && pooler && pooler->FindPool("DamagePopup")) {
        const engine::Vec3 at = weaponPivot ? weaponPivot->transform().position() : transform().position();
        if (engine::Entity* popup = pooler->Spawn("DamagePopup", at)) {
            if (auto* effect = popup->GetComponent<PooledEffect>()) effect->Show(std::to_string(damage));
            if (auto* number = popup->GetComponent<DamagePopup>()) number->Set(damage);
        }
    }
    manager->PlayRandom(hurtSounds);
    lastAttacker = attacker;
    if (onHurt) onHurt(attacker, damage);
}

void PlayerController::OnShoot(int32_t sender, engine::Vec3 sentAim, engine::Vec2 bodyPosition) {
    if (!FromOwner(sender)) return Reject(sender, "Shoot");
    if (!Finite(sentAim) || !Finite(bodyPosition) || isDead) return;
    // Sets both values, so a remote copy fires along the sent aim at once and does not ease back
    // afterwards. FaceAndAim must follow before the shot, since it works out the weapon angle from
    // aim.
    aim = aimTarget = sentAim;
    syncTarget = bodyPosition;
    FaceAndAim();
    if (HeldWeapon* held = weapon.Get()) held->Shoot();
}

void PlayerController::OnThrowGrenade(int32_t sender) {
    if (!FromOwner(sender)) return Reject(sender, "ThrowGrenade");
    manager->PlaySound(throwSound);
    // The sound plays on each copy that gets the call, but the grenade is made by the owner alone,
    // or there would be one per copy.
    if (!isMine) return;
    const engine::Vec2 from = throwPoint ? Flat(throwPoint->transform().position()) : position();
    const engine::Vec2 pivot = weaponPivot ? Flat(weaponPivot->transform().position()) : position();
    // The throw follows the line from pivot to throw point. With BuildCharacter's offsets that is
    // {0.45, 0.3}, so a force of 10 gives {4.5, 3}; facing left mirrors it to {−4.5, 3}.
    const engine::Vec2 impulse = (from - pivot) * throwForce;
    if (auto* net = entity().GetComponent<CharacterNet>(); net && net->vlmObject()) {
        net->Instantiate("createGranade", kGrenadeTemplate, false,
                         {VlmNET::ToWire(engine::Vec3{from.x, from.y, 0}),
                          VlmNET::ToWire(engine::Quat::Identity()), VlmNET::ToWire(impulse), playerName});
    } else {
        CreateGrenade(world(), *manager, from, impulse, playerName);
    }
}

void PlayerController::OnMeleeAttack(int32_t sender) {
    if (!FromOwner(sender)) return Reject(sender, "MeleeAttack");
    // Passing isMine lets the melee weapon tell the owner's swing from a copy of it.
    if (melee) melee->Attack(isMine, *this);
}

void PlayerController::OnGrabWeapon(int32_t sender, int w, int s) {
    if (!FromHost(sender)) return Reject(sender, "GrabWeapon");
    if (!manager->content || !manager->map) return;
    const GameMap& map = *manager->map;
    const int ref = PickedIndex(w, s, map.weaponSpawnPoints, map.weapons.size());
    if (ref < 0) return;
    // Each copy looks the weapon up for itself, so the message needs to carry only the two
    // numbers.
    if (const Weapon* weapon = manager->content->FindWeapon(map.weapons[ref])) HoldWeapon(*weapon, ref);
}

void PlayerController::OnReceivePowerUp(int32_t sender, int p, int s) {
    if (!FromHost(sender)) return Reject(sender, "ReceivePowerUp");
    if (!manager->content || !manager->map) return;
    const GameMap& map = *manager->map;
    const int index = PickedIndex(p, s, map.powerUpSpawnPoints, map.powerUps.size());
    if (index < 0) return;
    const PowerUp* powerUp = manager->content->FindPowerUp(map.powerUps[index]);
    if (!powerUp) return;
    // Health 80 with 50 added and a maximum of 100 ends at 100. A power-up that takes health away
    // stops at 0, which FixedUpdate then handles as a death.
    health = std::clamp(health + powerUp->addedHealth, 0, data().maxHealth);
    grenades += powerUp->addedGrenade;
    if (HeldWeapon* held = weapon.Get(); held && powerUp->fullRefillAmmo && held->data)
        held->ammo = held->data->magazine;
    // Only the owner's word on health counts elsewhere, so only the owner's copy sends it.
    if (isMine) {
        manager->Deliver(*this, Target::Others, false,
                         {"UpdateOthers", {health}, [h = health](PlayerController& c, int32_t from) {
                              c.OnUpdateOthers(from, h);
                          }});
    }
}

void PlayerController::OnEmote(int32_t sender, int emote) {
    if (!FromOwner(sender)) return Reject(sender, "Emote");
    if (!manager->content || emote < 0 || static_cast<size_t>(emote) >= manager->content->emotes.size())
        return;
    // Recorded even when no bubble is ready to show it.
    lastEmote = emote;
    if (EmotePopup* bubble = emotePopup.Get(); bubble && bubble->isReady()) bubble->Show(emote);
}

void PlayerController::OnUpdateOthers(int32_t sender, int value) {
    if (!FromOwner(sender)) return Reject(sender, "UpdateOthers");
    // Replaces the value outright, so a copy whose own count of hits has drifted falls back in
    // line with the owner.
    health = value;
}

void PlayerController::OnUpdateScoreInBoard(int32_t sender) {
    if (!FromOwner(sender) && !FromHost(sender)) return Reject(sender, "UpdateScoreInBoard");
    ++scoreboardRefreshes;
}

void PlayerController::OnAddScore(int32_t sender, const std::string& name, bool addKill,
                                  bool addDeath, int bonus) {
    // The check concerns the character the call arrives on; `name` says whose score changes. That
    // is how a victim's owner can report the killer's point.
    if (!FromOwner(sender)) return Reject(sender, "AddScore");
    manager->AddScore(name, addKill, addDeath, bonus);
}

// --- making one ----------------------------------------------------------------------------

PlayerController& CreateCharacter(engine::World& world, GameManager& manager,
                                  const CharacterSetup& setup) {
    return BuildCharacter(world.CreateEntity("Character " + setup.playerName), manager, setup);
}

PlayerController& BuildCharacter(engine::Entity& root, GameManager& manager, const CharacterSetup& setup) {
    engine::World& world = root.world();
    root.SetTag("Player");
    root.transform().SetPosition({setup.position.x, setup.position.y, 0});
    auto& body = root.AddComponent<engine::Rigidbody2D>();
    // Keeps collisions from tipping the character over.
    body.SetFreezeRotation(true);
    // Remote copies only follow what they are sent and never shove anybody.
    if (!setup.isMine) body.SetKinematic(true);
    auto& box = root.AddComponent<engine::BoxCollider2D>();
    box.SetSize({0.7f, 1.8f});
    // With friction the box would cling to walls it is pushed against.
    box.SetFriction(0);
    auto& movement = root.AddComponent<MovementController>();
    movement.body = &body;
    movement.isMine = setup.isMine;

    engine::Entity& pivot = world.CreateEntity("WeaponPivot", &root);
    pivot.transform().SetLocalPosition({0, 0.35f, 0});
    engine::Entity& throwPoint = world.CreateEntity("ThrowPoint", &root);
    throwPoint.transform().SetLocalPosition({0.45f, 0.65f, 0});
    engine::Entity& meleeEntity = world.CreateEntity("Melee", &root);
    meleeEntity.transform().SetLocalPosition({0, 0.2f, 0});
    auto& melee = meleeEntity.AddComponent<MeleeWeaponController>();
    if (manager.content) melee.settings = manager.content->melee;
    engine::Entity& shield = world.CreateEntity("Shield", &root);
    // Hidden until FixedUpdate shows it for the length of the spawn protection.
    shield.SetActive(false);

    auto& pc = root.AddComponent<PlayerController>();
    pc.character = setup.character;
    // Set along with `character` so that data() already gives the right entry before Start has
    // run.
    pc.characterIndex = setup.character;
    pc.playerName = setup.playerName;
    pc.isBot = setup.isBot;
    pc.ownerID = setup.ownerID;
    pc.isMine = setup.isMine;
    pc.cape = setup.cape;
    pc.helmet = setup.helmet;
    pc.knife = setup.knife;
    // Filled in here, so Start does not have to look the manager up in the context.
    pc.manager = &manager;
    pc.pooler = manager.pooler;
    pc.body = &body;
    pc.movement = &movement;
    pc.melee = &melee;
    pc.weaponPivot = &pivot;
    pc.throwPoint = &throwPoint;
    pc.shield = &shield;
    if (manager.content) pc.throwForce = manager.content->grenade.throwForce;
    return pc;
}

}  // namespace VlmTorvan
