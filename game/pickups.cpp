/*
 * Puts an item on a spawn point and settles who gets it. Resolve looks the item up when the pickup
 * starts; from then on a character's touch on the host runs the whole hand-over in one pass: close
 * the pickup, deliver the item, hide, announce, destroy. Other copies wait for "Picked" and check
 * that it came from the host. Both routes end in Taken, where the taken_ flag keeps the effect and
 * the spawner's notice from happening twice on one copy.
 */
#include "game/pickups.h"

#include "engine/entity.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_collider.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/game_visuals.h"
#include "game/item_spawner.h"
#include "game/map_builder.h"
#include "game/object_pooler.h"
#include "game/player_controller.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {

using Target = CharacterTransport::Target;

// Empty when Resolve found nothing; the static string gives the returned reference something
// lasting to point at.
const std::string& Pickup::itemId() const {
    static const std::string none;
    if (weapon) return weapon->id;
    if (powerUp) return powerUp->id;
    return none;
}

void Pickup::Resolve() {
    if (!manager || !manager->content || !manager->map) return;
    const GameMap& map = *manager->map;
    const bool isWeapon = kind == PickupKind::Weapon;
    const auto& points = isWeapon ? map.weaponSpawnPoints : map.powerUpSpawnPoints;
    int index = itemIndex;
    // A point's own item overrides itemIndex: with itemIndex 2 and a point that names 0, entry 0
    // is offered.
    if (spawnPoint >= 0 && static_cast<size_t>(spawnPoint) < points.size() && points[spawnPoint].onlySpawnThisHere)
        index = *points[spawnPoint].onlySpawnThisHere;
    const auto& ids = isWeapon ? map.weapons : map.powerUps;
    // On a bad index both pointers stay null, and Start then adds no visual.
    if (index < 0 || static_cast<size_t>(index) >= ids.size()) return;
    if (isWeapon)
        weapon = manager->content->FindWeapon(ids[index]);
    else
        powerUp = manager->content->FindPowerUp(ids[index]);
}

void Pickup::Start() {
    world().MoveToScene(entity(), kGameScene);
    if (!manager) manager = world().Service<GameContext>().gameManager;
    Resolve();
    if (!sprite || (!weapon && !powerUp)) return;
    if (weapon)
        AddPickupVisual(*sprite, weapon->icon, world().localization().Get(weapon->nameKey), kWeaponToken);
    else
        AddPickupVisual(*sprite, powerUp->icon, world().localization().Get(powerUp->nameKey), kPowerUpToken);
}

void Pickup::Update() {
    // Because the sprite follows canPick here, Allow only has to set the flag.
    if (sprite && sprite->activeSelf() != canPick) sprite->SetActive(canPick);
}

void Pickup::OnTriggerEnter2D(engine::Collider2D& other) {
    // Only the host judges touches: another app's view of a remote character is late and
    // would hide a pickup that is still there.
    if (!canPick || !manager || !manager->isHost() || !other.physicsCollider() || other.physicsCollider()->tag() != "Player") return;
    PlayerController* taker = CharacterOf(other.physicsCollider());
    if (!taker || taker->isDead) return;
    canPick = false;  // cleared before anything is sent: a second toucher gets nothing
    // The lambdas capture these copies and not the pickup, which is destroyed at the end of this
    // method.
    const int32_t item = itemIndex, point = spawnPoint;
    if (kind == PickupKind::Weapon) {
        manager->Deliver(*taker, Target::All, false,
                         {"GrabWeapon", {item, point}, [item, point](PlayerController& c, int32_t from) {
                              c.OnGrabWeapon(from, item, point);
                          }});
    } else {
        manager->Deliver(*taker, Target::All, false,
                         {"ReceivePowerUp", {item, point}, [item, point](PlayerController& c, int32_t from) {
                              c.OnReceivePowerUp(from, item, point);
                          }});
    }
    Taken();  // here at once: the pickup is destroyed before its own "Picked" comes back
    // The announcement goes out before the destruction, while there is still an object to send it
    // on. Without a network object there are no other copies to tell.
    if (VlmNET::VlmObject* object = vlmObject()) {
        object->Send("Picked", VlmNET::Target::All);
        VlmNET::VlmManager::Destroy(entity());
    } else {
        world().Destroy(entity());
    }
}

void Pickup::Picked() {
    if (!manager) manager = world().Service<GameContext>().gameManager;
    const int32_t sender = VlmNET::VlmManager::packetSourceID();
    // With no manager there is no host to compare the sender with, so the call is dropped without
    // a log line.
    if (!manager || sender != manager->hostID) {
        if (manager && manager->FirstRejection(sender))
            world().log().Warning("Picked from player {} (not the host) ignored", sender);
        return;
    }
    Taken();
}

void Pickup::Taken() {
    if (taken_) return;
    taken_ = true;
    canPick = false;
    if (sprite) sprite->SetActive(false);
    // A power-up names its own effect; one that was not resolved falls back to pickEffect.
    const std::string& effect = kind == PickupKind::Weapon ? pickEffect : (powerUp ? powerUp->pickUpEffect : pickEffect);
    if (manager && manager->pooler && !effect.empty() && manager->pooler->FindPool(effect))
        manager->pooler->Spawn(effect, transform().position());
    // The spawner is told the slot, which is a separate number from spawnPoint.
    if (auto* spawner = world().FindObjectOfType<ItemSpawner>()) {
        if (kind == PickupKind::Weapon)
            spawner->WeaponPickedUp(slot);
        else
            spawner->PowerUpPickedUp(slot);
    }
}

void Pickup::DescribeRfcs(VlmNET::TypeBuilder<Pickup>& b) { b.Rfc("Picked", &Pickup::Picked); }

}  // namespace VlmTorvan
