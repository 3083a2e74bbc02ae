/*
 * Decides when each weapon and power-up point of the map gets a new pickup, and creates it over
 * the network or locally. While a match runs, the host compares one timer per point with the
 * clock; a due timer goes to Spawn, which restarts it before trying to place anything. Both ways
 * of creating check the place with ValidPickupPlace and record the entity in the slot lists of
 * GameContext, where a live entry holds back the next spawn. Timers are mirrored in channel data
 * for late joiners and new hosts. Start must size the timers and slots before any of this works.
 */
#include "game/item_spawner.h"

#include "engine/entity.h"
#include <cmath>

#include "engine/log.h"
#include "engine/physics/collider2d.h"
#include "engine/transform.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/map_builder.h"
#include "game/pickups.h"
#include "net/client/client_channel.h"
#include "net/objects/engine_values.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/vlm_context.h"
#include "net/objects/vlm_manager.h"
#include "net/wire/data_node.h"

namespace VlmTorvan {

using VlmNET::VlmManager;

namespace {

// Channel keys are one of these prefixes plus the point index, such as NextWeaponSpawn3. Mark
// writes them and PointOfKey reads them back, so both must use the same form.
constexpr const char* kWeaponKey = "NextWeaponSpawn";
constexpr const char* kPowerUpKey = "NextPowerUpSpawn";

const std::vector<ItemSpawnPoint>& PointsOf(const GameMap& map, PickupKind kind) {
    return kind == PickupKind::Weapon ? map.weaponSpawnPoints : map.powerUpSpawnPoints;
}
size_t ItemCount(const GameMap& map, PickupKind kind) {
    return kind == PickupKind::Weapon ? map.weapons.size() : map.powerUps.size();
}
// Returns the shared list itself, so assigning to an element changes GameContext. A slot has the
// same index as its spawn point.
std::vector<engine::Ref<engine::Entity>>& SlotsOf(GameContext& context, PickupKind kind) {
    return kind == PickupKind::Weapon ? context.weaponSlots : context.powerUpSlots;
}

// The number after `prefix` in `key`, or -1 when `key` is not prefix + a plain number.
int PointOfKey(const std::string& key, std::string_view prefix) {
    // A bare prefix is refused, and at most six digits are accepted, so the number stays at or
    // below 999999 and cannot overflow an int.
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 6 || !key.starts_with(prefix))
        return -1;
    int n = 0;
    for (size_t i = prefix.size(); i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return -1;
        // For NextWeaponSpawn12 this gives 1, then 1 * 10 + 2 = 12.
        n = n * 10 + (key[i] - '0');
    }
    return n;
}

// Shared body of the two network creation handlers. It returns null for a refused request and
// otherwise fills in the pickup and its slot, as CreatePickupHere does for a local one.
engine::Entity* CreateFromNetwork(PickupKind kind, const engine::Template& prefab, VlmNET::Vector3 position,
                                  VlmNET::Quaternion rotation, int32_t slot, int32_t itemIndex,
                                  int32_t spawnPoint, int32_t slotAgain) {
    engine::World* world = engine::World::Current();
    GameManager* manager = world ? world->Service<GameContext>().gameManager : nullptr;
    // A NaN or infinite position or rotation is refused before it can reach a transform.
    if (!manager || !VlmNET::IsFinite(position) || !VlmNET::IsFinite(rotation)) return nullptr;
    const VlmNET::VlmContext* context = VlmNET::VlmContext::Current();
    // The creator is taken from the network context and not from the arguments, which the sender
    // chooses. Without an owner it is 0.
    const int32_t creator = context && context->objectOwner ? context->objectOwner->id.load() : 0;
    if (creator != manager->hostID) {
        // FirstRejection decides just whether to log, which keeps repeated requests from flooding
        // the log. The request is dropped either way.
        if (manager->FirstRejection(creator))
            world->log().Warning("pickup creation from player {} (not the host) ignored", creator);
        return nullptr;
    }
    // The slot list is checked as well as the map, because it is sized in Start and can be shorter
    // than the map's point list when a request arrives before that.
    if (!ValidPickupPlace(*manager, kind, slot, itemIndex, spawnPoint, slotAgain) ||
        static_cast<size_t>(slot) >= SlotsOf(world->Service<GameContext>(), kind).size()) {
        world->log().Warning("pickup creation for slot {} item {} point {} ignored", slot, itemIndex, spawnPoint);
        return nullptr;
    }
    engine::Entity* e = VlmManager::OnCreate2(prefab, position, rotation);
    Pickup* pickup = e ? e->GetComponent<Pickup>() : nullptr;
    // A prefab without a Pickup is still returned, but takes no slot and so does not hold back a
    // spawn.
    if (!pickup) return e;
    pickup->itemIndex = itemIndex;
    pickup->spawnPoint = spawnPoint;
    pickup->slot = slot;
    SlotsOf(world->Service<GameContext>(), kind)[slot] = engine::Ref<engine::Entity>(e);
    return e;
}

}  // namespace

// Checks a place against the loaded map. spawnPoint is -1 for a point open to any item; otherwise
// it must equal the slot, and that point must name a fixed item that exists. itemIndex has to be
// in range but need not match the fixed item.
bool ValidPickupPlace(const GameManager& manager, PickupKind kind, int slot, int itemIndex,
                      int spawnPoint, int slotAgain) {
    if (!manager.map) return false;
    const auto& points = PointsOf(*manager.map, kind);
    // The range check has to come before points[slot] is read below. The slot arrives twice and
    // both copies must agree.
    if (slot != slotAgain || slot < 0 || static_cast<size_t>(slot) >= points.size()) return false;
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= ItemCount(*manager.map, kind)) return false;
    if (spawnPoint == -1) return true;
    const auto& fixed = points[slot].onlySpawnThisHere;
    return spawnPoint == slot && fixed && *fixed >= 0 &&
           static_cast<size_t>(*fixed) < ItemCount(*manager.map, kind);
}

engine::Entity* ItemSpawner::CreateWeaponUp(const engine::Template& prefab, VlmNET::Vector3 position,
                                            VlmNET::Quaternion rotation, int32_t slot, int32_t itemIndex,
                                            int32_t spawnPoint, int32_t slotAgain) {
    return CreateFromNetwork(PickupKind::Weapon, prefab, position, rotation, slot, itemIndex, spawnPoint, slotAgain);
}

engine::Entity* ItemSpawner::CreatePowerUp(const engine::Template& prefab, VlmNET::Vector3 position,
                                           VlmNET::Quaternion rotation, int32_t slot, int32_t itemIndex,
                                           int32_t spawnPoint, int32_t slotAgain) {
    return CreateFromNetwork(PickupKind::PowerUp, prefab, position, rotation, slot, itemIndex, spawnPoint, slotAgain);
}

// The names registered here must match the strings Spawn passes to Instantiate, and the argument
// order must match the list it sends. The prefab is not among the named arguments.
void ItemSpawner::DescribeRccs(VlmNET::RccBuilder& b) {
    b.Rcc("CreateWeaponUp", &ItemSpawner::CreateWeaponUp,
          {"position", "rotation", "slot", "itemIndex", "spawnPoint", "slotAgain"})
        .Rcc("CreatePowerUp", &ItemSpawner::CreatePowerUp,
             {"position", "rotation", "slot", "itemIndex", "spawnPoint", "slotAgain"});
}

// Builds the parts common to networked and local pickups. The caller sets the item, spawn point
// and slot afterwards.
void BuildPickup(engine::Entity& entity, PickupKind kind, bool networked) {
    if (networked) entity.AddComponent<VlmNET::VlmObject>();
    auto& trigger = entity.AddComponent<engine::CircleCollider2D>();
    trigger.SetRadius(0.5f);
    // As a trigger the circle reports overlaps without blocking movement.
    trigger.SetTrigger(true);
    engine::Entity& sprite = entity.world().CreateEntity("Sprite", &entity);
    auto& pickup = entity.AddComponent<Pickup>();
    // A local pickup has no VlmObject, and this flag marks that as intended.
    pickup.mNoAutoObject = !networked;
    pickup.kind = kind;
    pickup.sprite = &sprite;
}

// Offline counterpart of CreateFromNetwork. There is no second copy of the slot to compare, so the
// same value is passed twice to the check.
engine::Entity* CreatePickupHere(engine::World& world, PickupKind kind, engine::Vec3 position, int slot,
                                 int itemIndex, int spawnPoint) {
    GameContext& context = world.Service<GameContext>();
    GameManager* manager = context.gameManager;
    if (!manager || !ValidPickupPlace(*manager, kind, slot, itemIndex, spawnPoint, slot) ||
        static_cast<size_t>(slot) >= SlotsOf(context, kind).size())
        return nullptr;
    engine::Entity& e = world.CreateEntity(kind == PickupKind::Weapon ? "WeaponPickup" : "PowerUpPickup");
    e.transform().SetPosition(position);
    BuildPickup(e, kind, false);
    Pickup& pickup = *e.GetComponent<Pickup>();
    pickup.itemIndex = itemIndex;
    pickup.spawnPoint = spawnPoint;
    pickup.slot = slot;
    SlotsOf(context, kind)[slot] = engine::Ref<engine::Entity>(&e);
    return &e;
}

// Has to run before a networked pickup is created, since it registers the Pickup calls, the
// creation handlers and both templates.
void RegisterItems(engine::World& world) {
    VlmNET::RfcRegistry::Register<Pickup>();
    VlmManager::AddRCCs<ItemSpawner>();
    world.templates().Register(kWeaponPickupTemplate,
                               [](engine::Entity& e) { BuildPickup(e, PickupKind::Weapon, true); });
    world.templates().Register(kPowerUpPickupTemplate,
                               [](engine::Entity& e) { BuildPickup(e, PickupKind::PowerUp, true); });
}

ItemSpawner& CreateItemSpawner(engine::World& world, GameManager& manager) {
    engine::Entity& e = world.CreateEntity("ItemSpawner");
    world.MoveToScene(e, kGameScene);
    auto& spawner = e.AddComponent<ItemSpawner>();
    spawner.gameManager = &manager;
    // Without content the spawner keeps the respawn times it was constructed with.
    if (manager.content) {
        spawner.weaponRespawnTime = manager.content->match.weaponRespawnTime;
        spawner.powerUpRespawnTime = manager.content->match.powerUpRespawnTime;
    }
    return spawner;
}

// Connected clients use the network time, so that a timer stored in the channel means the same
// moment to each of them. Offline the world's own time is enough.
double ItemSpawner::Now() const {
    return VlmManager::isConnected() ? VlmManager::time() : world().time().time();
}

void ItemSpawner::Start() {
    if (!gameManager) gameManager = world().Service<GameContext>().gameManager;
    GameContext& context = world().Service<GameContext>();
    const size_t weapons = gameManager && gameManager->map ? gameManager->map->weaponSpawnPoints.size() : 0;
    const size_t powerUps = gameManager && gameManager->map ? gameManager->map->powerUpSpawnPoints.size() : 0;
    // Sizes everything from the map, or to zero without one. Timers start at 0, so each point is
    // due as soon as the host runs a match, unless the channel holds a later time.
    context.weaponSlots.assign(weapons, {});
    context.powerUpSlots.assign(powerUps, {});
    nextWeaponSpawn.assign(weapons, 0);
    nextPowerUpSpawn.assign(powerUps, 0);
    // A late joiner (or a new host) starts from the timers already in the channel.
    if (VlmManager::isConnected()) {
        for (size_t i = 0; i < weapons; ++i)
            OnChannelData(kWeaponKey + std::to_string(i),
                          VlmManager::GetChannelData<double>(VlmManager::channelID(), kWeaponKey + std::to_string(i), 0));
        for (size_t i = 0; i < powerUps; ++i)
            OnChannelData(kPowerUpKey + std::to_string(i),
                          VlmManager::GetChannelData<double>(VlmManager::channelID(), kPowerUpKey + std::to_string(i), 0));
    }
    if (auto* event = VlmManager::onSetChannelData()) {
        // The handler captures this, so the token is kept and OnDestroy removes it; otherwise a
        // later event would call into a destroyed component.
        channelDataToken_ = event->Add([this](VlmNET::ClientChannel&, const std::string& key, VlmNET::DataNode* node) {
            if (node) OnChannelData(key, node->Get<double>(0));
        });
    }
}

void ItemSpawner::OnDestroy() {
    if (auto* event = VlmManager::onSetChannelData(); event && channelDataToken_) event->Remove(channelDataToken_);
}

void ItemSpawner::Update() {
    // Other clients keep their timers current but do not act on them, so a point is not filled
    // twice and a new host can carry on.
    if (!gameManager || !gameManager->isHost() || !gameManager->matchStarted || gameManager->gameOver) return;
    const double now = Now();
    // Spawn pushes the timer forward through Mark, so a due point is handled once per period and
    // not every frame.
    for (size_t i = 0; i < nextWeaponSpawn.size(); ++i)
        if (nextWeaponSpawn[i] <= now) SpawnWeapon(static_cast<int>(i));
    for (size_t i = 0; i < nextPowerUpSpawn.size(); ++i)
        if (nextPowerUpSpawn[i] <= now) SpawnPowerUp(static_cast<int>(i));
}

void ItemSpawner::MarkWhenToSpawnNextWeapon(int point) { Mark(PickupKind::Weapon, point); }
void ItemSpawner::MarkWhenToSpawnNextPowerUp(int point) { Mark(PickupKind::PowerUp, point); }
void ItemSpawner::SpawnWeapon(int point) { Spawn(PickupKind::Weapon, point); }
void ItemSpawner::SpawnPowerUp(int point) { Spawn(PickupKind::PowerUp, point); }

// Restarts a point's timer: at time 100 with a respawn time of 15, the next spawn is due at 115.
// The local copy changes at once on any client, but just the host writes it to the channel.
void ItemSpawner::Mark(PickupKind kind, int point) {
    auto& next = kind == PickupKind::Weapon ? nextWeaponSpawn : nextPowerUpSpawn;
    if (point < 0 || static_cast<size_t>(point) >= next.size()) return;
    const double at = Now() + (kind == PickupKind::Weapon ? weaponRespawnTime : powerUpRespawnTime);
    next[point] = at;
    if (gameManager && gameManager->isHost() && VlmManager::isConnected())
        VlmManager::SetChannelData((kind == PickupKind::Weapon ? kWeaponKey : kPowerUpKey) + std::to_string(point),
                                   VlmNET::Value(at));
}

void ItemSpawner::OnChannelData(const std::string& key, double value) {
    // A NaN never compares as due in Update, so storing one would stop the point from spawning.
    if (!std::isfinite(value)) return;
    if (int i = PointOfKey(key, kWeaponKey); i >= 0 && static_cast<size_t>(i) < nextWeaponSpawn.size())
        nextWeaponSpawn[i] = value;
    else if (int j = PointOfKey(key, kPowerUpKey); j >= 0 && static_cast<size_t>(j) < nextPowerUpSpawn.size())
        nextPowerUpSpawn[j] = value;
}

void ItemSpawner::Spawn(PickupKind kind, int point) {
    if (!gameManager || !gameManager->map) return;
    const GameMap& map = *gameManager->map;
    const auto& points = PointsOf(map, kind);
    auto& slots = SlotsOf(world().Service<GameContext>(), kind);
    if (point < 0 || static_cast<size_t>(point) >= points.size() || static_cast<size_t>(point) >= slots.size()) return;
    // The timer restarts before the checks for an empty item list and an occupied slot. If it came
    // after them, such a point would stay due and be tried again every frame.
    Mark(kind, point);
    const size_t count = ItemCount(map, kind);
    if (count == 0) return;
    const int itemIndex = world().random().Range(0, static_cast<int>(count));
    if (slots[point].Get()) return;  // the point keeps its pickup and waits another period
    // A point with a fixed item sends its own index, and -1 tells the receiver that itemIndex,
    // drawn at random above, decides. These are the two forms ValidPickupPlace accepts.
    const int spawnPoint = points[point].onlySpawnThisHere ? point : -1;
    const engine::Vec3 at{points[point].point.x, points[point].point.y, 0};
    if (VlmManager::isConnected()) {
        // The slot is not filled here: CreateFromNetwork does that when the creation call is
        // handled. The point is sent as both slot and slotAgain.
        VlmManager::Instantiate(kind == PickupKind::Weapon ? "CreateWeaponUp" : "CreatePowerUp",
                                kind == PickupKind::Weapon ? weaponPickupPath : powerUpPickupPath, false,
                                {VlmNET::ToWire(at), VlmNET::ToWire(engine::Quat::Identity()), point, itemIndex,
                                 spawnPoint, point});
    } else {
        CreatePickupHere(world(), kind, at, point, itemIndex, spawnPoint);
    }
}

}  // namespace VlmTorvan
