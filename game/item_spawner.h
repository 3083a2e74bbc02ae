// ItemSpawner: the host's offer of weapons and power-ups at the current map's spawn points.
// Each point has a time from which it may spawn; while a match runs, the host creates a pickup
// at every due point whose last pickup is gone and restarts the point's timer. The times also
// stand in channel data ("NextWeaponSpawn"+i, "NextPowerUpSpawn"+i), so every app knows them
// and a new host carries on. The pickup on each point is kept in the World's GameContext.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "net/client/vlm_event.h"
#include "net/objects/rcc_registry.h"
#include "net/wire/value.h"

namespace engine {
class Entity;
class Template;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;
class GameContext;
enum class PickupKind;

inline constexpr const char* kWeaponPickupTemplate = "WeaponPickup";
inline constexpr const char* kPowerUpPickupTemplate = "PowerUpPickup";

class ItemSpawner : public engine::Component {
  public:
    float weaponRespawnTime = 10;
    std::string weaponPickupPath = kWeaponPickupTemplate;
    float powerUpRespawnTime = 6;
    std::string powerUpPickupPath = kPowerUpPickupTemplate;
    GameManager* gameManager = nullptr;
    std::vector<double> nextWeaponSpawn, nextPowerUpSpawn;

    void SpawnWeapon(int point);
    void SpawnPowerUp(int point);
    void MarkWhenToSpawnNextWeapon(int point);
    void MarkWhenToSpawnNextPowerUp(int point);
    void WeaponPickedUp(int point) { MarkWhenToSpawnNextWeapon(point); }
    void PowerUpPickedUp(int point) { MarkWhenToSpawnNextPowerUp(point); }
    // A channel-data change: takes a point's time from its key; other keys are ignored.
    void OnChannelData(const std::string& key, double value);

    // The clock the timers run on: the network's time while connected, else the World's.
    double Now() const;

    // The creation calls "CreateWeaponUp" and "CreatePowerUp" (the slot travels twice).
    static engine::Entity* CreateWeaponUp(const engine::Template& prefab, VlmNET::Vector3 position,
                                          VlmNET::Quaternion rotation, int32_t slot, int32_t itemIndex,
                                          int32_t spawnPoint, int32_t slotAgain);
    static engine::Entity* CreatePowerUp(const engine::Template& prefab, VlmNET::Vector3 position,
                                         VlmNET::Quaternion rotation, int32_t slot, int32_t itemIndex,
                                         int32_t spawnPoint, int32_t slotAgain);
    static void DescribeRccs(VlmNET::RccBuilder& b);

  protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void Spawn(PickupKind kind, int point);
    void Mark(PickupKind kind, int point);

    VlmNET::EventToken channelDataToken_;
};

// Does a pickup's creation describe a real place on `manager`'s map? Both slots must agree and
// name a point, the item index must name an offered item, and a spawn point, when given, must be
// the slot itself and offer a fixed item.
bool ValidPickupPlace(const GameManager& manager, PickupKind kind, int slot, int itemIndex,
                      int spawnPoint, int slotAgain);

// Builds a pickup (collider, sprite stand-in, script) on `entity`; the templates use it.
void BuildPickup(engine::Entity& entity, PickupKind kind, bool networked);
// Places a pickup of `kind` on `slot` here, without the network (an app alone).
engine::Entity* CreatePickupHere(engine::World& world, PickupKind kind, engine::Vec3 position,
                                 int slot, int itemIndex, int spawnPoint);

// Registers the pickup templates, their remote functions and creation calls.
void RegisterItems(engine::World& world);

// Makes the spawner of the "Game" scene for `manager`'s map, with the content's respawn times.
ItemSpawner& CreateItemSpawner(engine::World& world, GameManager& manager);

}  // namespace VlmTorvan
