/*
 * Steers a bot's character in two layers. The slow one, DoStep, runs after a random delay and
 * picks the target, the weapon pickup, the wander point and whether to stand still. The fast one,
 * Update, lets Attack or DoMove turn those choices into wantsFire, wantsMelee, moveInput and
 * aimGoal each frame, and hands them to the controller on its next run, one frame later. DoMove
 * keeps its direction and jump phase in members between frames, and its probes fill platformTop
 * and landingPoint for the flight.
 */
#include "game/ai_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/random.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/combat_math.h"
#include "game/game_manager.h"
#include "game/held_weapon.h"
#include "game/melee_weapon_controller.h"
#include "game/movement_controller.h"
#include "game/pickups.h"
#include "game/player_controller.h"

namespace VlmTorvan {

namespace {

constexpr float kProbeStep = 0.05f;
const engine::Vec2 kDown{0, -1}, kUp{0, 1};

engine::PhysicsWorld& Physics(engine::World& world) { return world.Service<engine::Physics2D>().physics(); }

engine::Vec2 PivotOf(const PlayerController& pc) {
    return pc.weaponPivot ? Flat(pc.weaponPivot->transform().position()) : pc.position();
}

}  // namespace

void AIController::Configure(const BotSettings& s) {
    // Rounded to the nearest whole number first: 2.6 becomes 3, while 0.2 becomes 0 and is lifted
    // to 1.
    skill = std::max(1, static_cast<int>(std::lround(s.skill)));
    sightRange = s.sightRange;
    jumpHeight = s.jumpHeight;
    gapWidth = s.gapWidth;
    edgeOffset = s.edgeOffset;
    maxSlope = s.maxSlope;
    wallProbeLength = s.wallProbeLength;
    headOffset = s.headOffset;
    groundTag = s.groundTag;
    pickupTag = s.pickupTag;
}

engine::Random& AIController::random() const { return world().random(); }

engine::Vec2 AIController::pos() const { return controller ? controller->position() : Flat(transform().position()); }

bool AIController::grounded() const { return controller && controller->movement && controller->movement->grounded; }

// The controller check comes first because a collider of no character could otherwise match a
// controller that is null.
bool AIController::Mine(const engine::PhysicsCollider* collider) const {
    return controller && CharacterOf(collider) == controller;
}

bool AIController::IsGround(const engine::PhysicsCollider* collider) const {
    return collider && collider->CompareTag(groundTag) && !Mine(collider);
}

// Measures how far the surface normal leans from straight up: (0, 1) gives 0 degrees, (1, 1) gives
// 45 and fails a maxSlope of 40. The clamp keeps a rounding error from pushing acos out of its
// domain, and a zero normal has no direction, so it counts as too steep.
bool AIController::FlatEnough(engine::Vec2 normal) const {
    const float length = normal.Length();
    if (!(length > 0)) return false;
    const float angle = std::acos(std::clamp(normal.y / length, -1.0f, 1.0f)) * kDegrees;
    return angle <= maxSlope;
}

engine::Vec3 AIController::RandomPointInMap() {
    const float x = random().Range(mapLeft, mapRight);
    const float y = random().Range(mapBottom, mapTop);
    return {x, y, 0};
}

// --- life ----------------------------------------------------------------------------------

void AIController::Start() {
    if (!controller) controller = entity().GetComponent<PlayerController>();
    stepPending = true;
    if (controller && controller->manager && controller->manager->map) {
        const GameMap& map = *controller->manager->map;
        mapLeft = map.center.x - map.halfSize.x;
        mapRight = map.center.x + map.halfSize.x;
        mapBottom = map.center.y - map.halfSize.y;
        mapTop = map.center.y + map.halfSize.y;
    }
    // Starting all three at the bot's own position keeps it from aiming or walking towards the
    // origin before the first DoStep.
    wanderPoint = aim = aimGoal = {pos().x, pos().y, 0};
    if (controller) lastHealth = controller->health;
    // Without its height the bot would see no walls and fit under every ceiling.
    GetPlayerColliderHeight();
    EmoteRoutine();
}

void AIController::EmoteRoutine() {
    // In pendingEmote, -1 means nothing is queued, and only 1 or more is sent. A death leaves the
    // value queued, and the routine re-arms itself on each run whether or not it sent anything.
    if (pendingEmote >= 1 && controller && controller->isMine && !controller->isDead) {
        controller->SendEmote(0);
        pendingEmote = -1;
    }
    Invoke("Emote", random().Range(1.0f, 5.0f), [this] { EmoteRoutine(); });
}

void AIController::Update() {
    if (!controller) return;
    const float dt = static_cast<float>(world().time().deltaTime());
    GameManager* manager = controller->manager;
    if (controller->isMine && !controller->isDead && manager && manager->matchStarted && !manager->gameOver) {
        // These are the decisions of the previous frame. The trigger and the strike also wait
        // until reaction has reached 1.
        controller->aimTarget = aim;
        controller->input = moveInput;
        controller->fireHeld = wantsFire && reaction >= 1;
        if (wantsMelee && reaction >= 1) controller->OwnerMeleeAttack();

        // The body's collider may not have been in the physics yet at creation.
        if (reachHeight <= 0) GetPlayerColliderHeight();
        const HeldWeapon* held = controller->weapon.Get();
        viewRange = sightRange + (held && controller->weaponTemplate ? controller->weaponTemplate->viewDistance : 0);

        const engine::Vec3 gap = aimGoal - aim;
        // The aim moves at most 5 units per second for each point of skill: at skill 2 and a frame
        // of 0.02 s that is 0.2 units. A shorter gap is closed outright, which avoids overshooting
        // and normalizing a zero vector.
        const float most = dt * static_cast<float>(skill) * 5;
        aim = gap.Length() <= most ? aimGoal : aim + gap.Normalized() * most;

        // The flag keeps a single DoStep in flight; DoStep raises it again when it has run, and
        // the next delay is drawn here.
        if (stepPending) {
            lastThinkDelay = random().Range(MinThinkDelay(skill), MaxThinkDelay(skill));
            Invoke("DoStep", lastThinkDelay, [this] { DoStep(); });
            stepPending = false;
        }
        // Compared with the last frame's health, so any loss makes the bot stop standing still
        // until DoStep draws again.
        if (controller->health < lastHealth) GotHurt();
        lastHealth = controller->health;

        if (target.Get()) {
            Attack();
            if (pendingEmote < 0) pendingEmote = random().Range(0, 2);
        } else {
            // A running detour comes before the pickup. Otherwise the bot would turn straight back
            // to the spot that DoMove found out of reach.
            if (detourTimer > 0) {
                DoMove(wanderPoint);
            } else if (const engine::Collider2D* p = pickup.Get(); p && !HasWeaponAndAmmo()) {
                DoMove(p->entity().transform().position());
            } else {
                DoMove(wanderPoint);
            }
            wantsFire = wantsMelee = false;
        }
        detourTimer -= dt;
    }
    // Delays the first shot or strike. At skill 2 reaction grows by 0.2 to 2 per second, so
    // reaching 1 takes at least half a second. One frame without a wish to attack starts it from 0
    // again.
    if (!wantsFire && !wantsMelee) {
        reaction = 0;
    } else if (reaction < 1) {
        reaction += random().Range(0.1f, 1.0f) * dt * static_cast<float>(skill);
    }
}

// --- thinking ------------------------------------------------------------------------------

void AIController::DoStep() {
    // The target must be refreshed first, since the aim only wanders when there is none. While the
    // bot has ammo no search is made, so pickup keeps its last find.
    GetNearestPlayer();
    if (!HasWeaponAndAmmo()) FindAWeapon();
    if (random().Range(0, 5) >= 3) wanderPoint = RandomPointInMap();
    if (!target.Get() && random().Range(0, 5) >= 3) aimGoal = RandomPointInMap();
    stepPending = true;
    // The higher the skill, the fewer draws exceed it, so a skilled bot stands still less often.
    holdPosition = random().Range(0, 11) > skill;
}

void AIController::GetNearestPlayer() {
    // Cleared before the search, so that a target which died or left the view range is dropped.
    // The search circle is centred on the weapon pivot, but the nearest is chosen by distance
    // between positions.
    target = {};
    if (!controller) return;
    engine::QueryFilter filter;
    filter.tag = "Player";
    float best = 0;
    for (engine::PhysicsCollider* collider : Physics(world()).OverlapCircleAll(PivotOf(*controller), viewRange, filter)) {
        PlayerController* other = CharacterOf(collider);
        if (!other || other == controller || other->invulnerable() || other->isDead) continue;
        const float d = (other->position() - pos()).Length();
        if (!target.Get() || d < best) {
            target = other;
            best = d;
        }
    }
}

void AIController::FindAWeapon() {
    pickup = {};
    engine::QueryFilter filter;
    filter.tag = pickupTag;
    float best = 0;
    for (engine::PhysicsCollider* collider : Physics(world()).OverlapCircleAll(pos(), viewRange, filter)) {
        engine::Collider2D* component = engine::Physics2D::ComponentOf(collider);
        // Only a weapon that can still be taken is worth the walk.
        const Pickup* item = component ? component->entity().GetComponent<Pickup>() : nullptr;
        if (!item || item->kind != PickupKind::Weapon || !item->canPick) continue;
        const float d = (Flat(component->entity().transform().position()) - pos()).Length();
        if (!pickup.Get() || d < best) {
            pickup = component;
            best = d;
        }
    }
}

bool AIController::HasWeaponAndAmmo() const {
    const HeldWeapon* held = controller ? controller->weapon.Get() : nullptr;
    return held && held->ammo > 0;
}

bool AIController::CanSeeTargetPlayer() const {
    const PlayerController* other = target.Get();
    if (!controller || !other) return false;
    const engine::Vec2 from = PivotOf(*controller);
    const engine::Vec2 to = PivotOf(*other) - from;
    // Two pivots at the same point leave the ray no direction, so the target counts as seen.
    if (!(to.Length() > 0)) return true;
    engine::QueryFilter filter;
    filter.hitTriggers = false;
    for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(from, to, viewRange, filter)) {
        // The bot's own colliders are passed over, and the first other hit decides: the target
        // itself means a clear line, a wall or another character means none. Triggers do not block
        // the view.
        if (Mine(hit.collider)) continue;
        return CharacterOf(hit.collider) == other;
    }
    return false;
}

void AIController::Attack() {
    PlayerController* other = target.Get();
    if (!other || !controller) return;
    // Without a melee controller the reach is 0, so the bot strikes only when both positions
    // coincide.
    const float meleeWidth = controller->melee ? controller->melee->settings.hitBoxSize.x : 0;
    const float distance = (other->position() - pos()).Length();
    if (distance <= meleeWidth) {
        wantsMelee = true;
        wantsFire = false;
        moveInput = 0;
        return;
    }
    const engine::Collider2D* p = pickup.Get();
    const engine::Vec3 pickupAt = p ? p->entity().transform().position() : engine::Vec3{};
    if (HasWeaponAndAmmo()) {
        if (CanSeeTargetPlayer()) {
            // DoMove is not called here, because it would set aimGoal to the place to walk to and
            // pull the aim off the target.
            const engine::Vec2 at = PivotOf(*other);
            aimGoal = {at.x, at.y, 0};
            wantsFire = true;
            wantsMelee = false;
            moveInput = 0;
            return;
        }
        wantsFire = wantsMelee = false;
        DoMove(p && detourTimer <= 0 ? pickupAt : wanderPoint);
        return;
    }
    if (pendingEmote < 0) pendingEmote = 1;
    wantsFire = wantsMelee = false;
    const engine::Vec3 targetAt = other->transform().position();
    if (p) {
        // Without ammo the bot heads for whichever is nearer: a target at 3 units comes before a
        // pickup at 5, where it can strike in melee.
        const bool targetNearer = distance < (Flat(pickupAt) - pos()).Length();
        DoMove(detourTimer <= 0 ? (targetNearer ? targetAt : pickupAt) : wanderPoint);
    } else {
        DoMove(detourTimer > 0 ? wanderPoint : targetAt);
    }
}

// --- movement ------------------------------------------------------------------------------

void AIController::DoMove(engine::Vec3 destination) {
    const engine::Vec2 at = pos();
    auto finish = [&] {
        aimGoal = destination;
        moveInput = static_cast<float>(moveDir);
    };
    if (grounded()) {
        // Landing ends the flight, so the jump phase and the points found for the last jump are
        // dropped before the probes below may set new ones.
        steering = aboveLanding = false;
        platformTop.reset();
        landingPoint.reset();
        if (holdPosition && controller && controller->weapon.Get()) {
            moveDir = 0;
            return finish();
        }
        // Standing still has no side to probe: pick the destination's.
        if (moveDir == 0) moveDir = Toward(destination.x);
        if (SideHasGround(moveDir)) {
            // The destination is nearly overhead or underfoot but more than a body height away, so
            // walking on would only pace around it. The detour timer makes the callers head for
            // wanderPoint for 1 to 2 seconds.
            if (std::abs(destination.x - at.x) < 1 &&
                (destination.y > at.y + reachHeight || destination.y < at.y - reachHeight)) {
                detourTimer = random().Range(1.0f, 2.0f);
            } else if (SideHasWall(moveDir)) {
                if (CanJumpUpOntoAPlatform(moveDir)) {
                    Jump();
                } else {
                    moveDir = -moveDir;
                }
            } else if (destination.y > at.y && CanJumpUpOntoAPlatform(moveDir)) {
                Jump();
            } else {
                moveDir = Toward(destination.x);
            }
        } else if (SideHasGap(moveDir)) {
            // There is no ground beside the bot, but SideHasGap found some further out to land on.
            Jump();
        } else if (CanJumpUpOntoAPlatform(moveDir)) {
            moveDir = Toward(destination.x);
            Jump();
        } else {
            moveDir = -moveDir;
        }
        return finish();
    }
    const float vy = controller && controller->body ? controller->body->velocity().y : 0;
    // The flight has three phases. First it keeps its direction until it no longer rises, has left
    // the ground behind it and is at least as high as platformTop, if one is set. Then it looks
    // for a landing to either side, and last it steers to it.
    if (!aboveLanding) {
        if (vy > 0 || SideHasGround(-moveDir)) {
            aboveLanding = false;
        } else {
            aboveLanding = !platformTop || at.y >= *platformTop;
        }
    } else if (!steering) {
        if (moveDir == 0) moveDir = 1;
        if (CanLandSide(moveDir)) {
            steering = true;
            moveDir = Toward(destination.x);
        } else {
            // No landing on this side: face away from the destination, so that a later frame
            // probes there.
            moveDir = destination.x > at.x ? -1 : 1;
        }
    } else if (std::abs(at.x - destination.x) < 0.1f || HasGroundBelow()) {
        // Close enough, or with flat ground beneath, the bot stops steering and drops straight
        // down.
        moveDir = 0;
    } else if (landingPoint) {
        moveDir = Toward(landingPoint->x);
    }
    finish();
}

void AIController::Jump() {
    if (grounded() && controller) controller->Jump();
}

// --- probes --------------------------------------------------------------------------------

bool AIController::SideHasGround(int side) const {
    // The ray starts slightly above the bot's position, so that a floor level with it is still met
    // from above.
    const engine::Vec2 from = pos() + engine::Vec2{edgeOffset * static_cast<float>(side), 0.01f};
    for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(from, kDown, jumpHeight))
        if (IsGround(hit.collider)) return true;
    return false;
}

bool AIController::SideHasGap(int side) const {
    for (float d = 0; d < gapWidth; d += kProbeStep) {
        const engine::Vec2 from = pos() + engine::Vec2{(d + edgeOffset) * static_cast<float>(side), 0};
        for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(from, kDown, jumpHeight))
            if (IsGround(hit.collider)) return true;
    }
    return false;
}

// Casts level rays from the bot's position up to reachHeight, so a low step blocks as well as a
// full wall. Whatever is solid and not the bot's own counts, other characters included.
bool AIController::SideHasWall(int side) const {
    if (side == 0) return false;
    engine::QueryFilter solid;
    solid.hitTriggers = false;
    const engine::Vec2 direction{static_cast<float>(side), 0};
    for (float h = 0; h < reachHeight; h += kProbeStep) {
        for (const engine::RaycastHit& hit :
             Physics(world()).RaycastAll(pos() + engine::Vec2{0, h}, direction, wallProbeLength, solid)) {
            if (!Mine(hit.collider)) return true;
        }
    }
    return false;
}

std::optional<engine::Vec2> AIController::CheckCeiling(float distance) const {
    for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(pos(), kUp, distance))
        if (IsGround(hit.collider)) return hit.point;
    return std::nullopt;
}

bool AIController::CanJumpUpOntoAPlatform(int side) {
    if (side == 0) return false;
    const engine::Vec2 at = pos();
    const std::optional<engine::Vec2> roof = CheckCeiling(jumpHeight);
    const float ceiling = roof ? std::nearbyint(roof->y) : at.y + jumpHeight;
    const engine::Vec2 direction{static_cast<float>(side), 0};
    std::optional<float> ledgeX;
    float clear = 0;
    // Whole steps, so that the last height is the jump height itself.
    const int steps = static_cast<int>(std::floor(jumpHeight / kProbeStep + 1e-4f));
    for (int i = 0; i <= steps; ++i) {
        const float h = static_cast<float>(i) * kProbeStep;
        bool any = false;
        for (const engine::RaycastHit& hit :
             Physics(world()).RaycastAll(at + engine::Vec2{0, h}, direction, wallProbeLength)) {
            if (Mine(hit.collider)) continue;
            any = true;
            if (!ledgeX && IsGround(hit.collider)) ledgeX = hit.point.x;
        }
        if (ledgeX && !any) clear = h;
    }
    // Height 0 cannot count as clear, since a ledge must have been hit below it, so 0 means that
    // no free row was found.
    if (!ledgeX || clear == 0) return false;
    // Slightly past the face, so that the ray down meets the top instead of running along the
    // side.
    const engine::Vec2 from{*ledgeX + static_cast<float>(side) * 0.01f, at.y + clear};
    std::optional<float> top;
    for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(from, kDown)) {
        if (Mine(hit.collider)) continue;
        top = hit.point.y;
        break;
    }
    if (!top || *top > at.y + jumpHeight) return false;
    platformTop = top;
    // The body must fit between top and ceiling. With no roof found the ceiling is the jump
    // height, so at jumpHeight 3 and reachHeight 1 a top up to 2 units above the bot passes.
    return ceiling > *top && ceiling - *top >= reachHeight;
}

bool AIController::CanLandSide(int side) {
    // Looks diagonally down at 45 degrees. The first ground hit decides, and its point is stored
    // for DoMove even when it is too steep to land on.
    for (const engine::RaycastHit& hit :
         Physics(world()).RaycastAll(pos(), engine::Vec2{static_cast<float>(side), -1})) {
        if (!IsGround(hit.collider)) continue;
        landingPoint = hit.point;
        return FlatEnough(hit.normal);
    }
    return false;
}

bool AIController::HasGroundBelow() const {
    // Goes through all ground under the bot, so a steep piece does not hide a flat one further
    // down.
    for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(pos(), kDown))
        if (IsGround(hit.collider) && FlatEnough(hit.normal)) return true;
    return false;
}

void AIController::GetPlayerColliderHeight() {
    const engine::Vec2 at = pos();
    // Casts down from headOffset above the bot and takes the height of its own collider there: a
    // hit 0.9 above its position gives 0.9. With no hit reachHeight keeps its value, and Update
    // tries again while that is 0.
    for (const engine::RaycastHit& hit : Physics(world()).RaycastAll(at + headOffset, kDown))
        if (hit.collider && hit.collider->CompareTag("Player") && Mine(hit.collider)) reachHeight = hit.point.y - at.y;
}

}  // namespace VlmTorvan
