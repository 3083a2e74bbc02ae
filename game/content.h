// The game's content tables as loaded from game/data/: characters, weapons, equipment, pickups,
// cosmetics, the shop, emotes, bots, match and progress settings, camera and HUD settings, and
// the maps. Plain values; the loader fills them and the validator checks them. Defaults are
// the values a table may leave out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ui/ui_types.h"

namespace VlmTorvan {

// How a character's stick figure looks.
struct FigureStyle {
    engine::Color color = engine::Color::Black();
    float height = 1.8f;
    float lineWidth = 0.09f;
    std::string head = "round";  // head variant: "round", "square", "visor", "spikes"
};

struct CharacterData {
    int charId = 0;  // equals the character's index in the table
    std::string nameKey;
    std::string icon;
    int maxHealth = 100;
    float moveSpeed = 60;  // tenths of a unit per second at full input
    float jumpForce = 12;
    std::string startingWeapon;  // weapon id, or empty for none
    int grenades = 2;
    std::vector<std::string> footstepSFX, jumpSFX, landingsSFX;  // sound ids
    FigureStyle figure;
};

struct Projectile {
    float hitRadius = 0;  // 0: a thin ray
    bool flipWithDirection = false;
    bool stopAtZero = false;
    float explosionRadius = 0;  // > 0: explodes on its first hit
    float lingerTime = 0;
    bool trail = true;
    std::string hitEffect, explosionEffect, impactEffect, shieldEffect;  // pool names
};

struct Weapon {
    std::string id;
    std::string nameKey;
    std::string icon;
    int damage = 0;
    int magazine = 0;
    float fireRate = 0;  // shots per second
    int projectilesPerShot = 1;
    float projectileSpeed = 36;
    float projectileAcceleration = 0;
    float spread = 0;  // half-angle in degrees
    float viewDistance = 3;
    float recoil = 0.1f;
    float projectileLifetime = 0;  // 0: no limit
    std::vector<std::string> shootSounds, emptySounds;
    engine::Vec2 muzzle{0.55f, 0.05f};  // where projectiles appear, from the weapon's pivot
    std::string muzzleFlash;           // effect flashed on each shot; empty for none
    std::string projectilePool;
    Projectile projectile;
};

struct Grenade {
    int damage = 80;
    float radius = 3;
    float fuseTime = 2;
    float throwForce = 20;  // launch factor on the character
    std::string collisionSound;
    std::string explosionEffect;
};

struct Melee {
    int damage = 50;
    float attackRate = 4;
    engine::Vec2 hitBoxSize{1.2f, 1.4f};
    float hitBoxOffsetY = 0;
    std::vector<std::string> swingSounds;
};

struct PowerUp {
    std::string id;
    std::string nameKey;
    std::string icon;
    std::string pickUpEffect;
    int addedHealth = 0;
    int addedGrenade = 0;
    bool fullRefillAmmo = false;
};

enum class ItemType { Armor = 0, Back = 1, Boots = 2, Cape = 3, Glass = 4, Hair = 5, Helmet = 6, Knife = 7 };
constexpr int kItemTypeCount = 8;

// A cosmetic; item id 0 means "none" and is never in the catalogue.
struct GameItems {
    int itemID = 0;
    ItemType type = ItemType::Armor;
    std::string nameKey;
    std::string picture;  // icon name
    std::optional<engine::Color> color;  // tint of the picture, or a cape's cloth
};

// The cosmetics catalogue.
using ItemPull = std::vector<GameItems>;

struct ShopOffer {
    int id = 0;
    bool isCharacter = false;
    int charId = -1;  // for character offers
    int itemId = 0;   // for item offers
    int price = 0;
    bool paidWithDiamonds = false;
};

struct Emote {
    std::string id;
    std::string nameKey;
    std::string picture;
};

struct BotSettings {
    std::vector<std::string> names;  // also the names players may not register (BTPrefix)
    float checkMinDelay = 1;         // seconds between bot-fill checks, max exclusive
    float checkMaxDelay = 4;
    float skill = 2;
    float sightRange = 12;
    float jumpHeight = 3;
    float gapWidth = 2.5f;
    float edgeOffset = 0.4f;
    float maxSlope = 40;
    float wallProbeLength = 0.8f;
    engine::Vec2 headOffset{0, 1};
    std::string groundTag = "Untagged";
    std::string pickupTag = "Pickup";
};

struct KillData {
    bool notify = true;
    std::string message;  // text key
    int bonusScore = 0;
};

struct MatchSettings {
    int respawnDelay = 5;
    float spawnProtection = 3;
    int startCountdown = 3;
    int matchDuration = 120;
    bool showDamagePopups = true;
    float killStreakWindow = 3;
    bool allowSelfDamage = false;
    int playerStatsSize = 10;
    bool showOtherBars = true;
    bool shakeOnHurt = true;
    float shakeMagnitude = 0.3f;
    float shakeDuration = 0.1f;
    float weaponRespawnTime = 10;
    float powerUpRespawnTime = 6;
    int casualPlayerLimit = 8;
    int rankedPlayerLimit = 10;
    std::vector<std::string> hurtSounds;
    std::vector<KillData> killData;  // index = streak length - 1 (the last entry for longer ones)
};

struct Rank {
    int maxPoints = 0;  // the highest rank points with this name; the last rank has no limit
    std::string name;
};

struct ProgressSettings {
    int casualGold = 500, casualDiamonds = 2, casualHonor = 250;
    int rankedGold = 1000, rankedDiamonds = 5, rankedHonor = 500, rankedPoints = 40;
    int rankedStake = 20;
    int honorGate = 1000;  // honour needed for ranked play
    std::vector<float> placeDivisors;  // place 2.. divide the rewards by these
    int registrationGold = 500, registrationDiamonds = 100;
    std::vector<int> defaultCharacters{0, 1, 2};
    std::vector<Rank> ranks;
};

struct CameraSettings {
    float followSpeedX = 7, followSpeedY = 7;
    engine::Vec2 offset{0, 1};
    float followSize = 6, idleSize = 9;
    float speedZoom = 0.05f;
    float zoomSpeed = 2;
    float shakeDecay = 1;
};

struct HudSettings {
    std::string goText;  // text key
    std::vector<std::string> countdownSounds;
    std::string killSound, deathSound, tickSound;
    float killPitchStep = 0.1f;
    int warningSeconds = 10;
    engine::Color deathColor{1.0f, 0.52f, 0.45f, 1}, killColor{0.3f, 0.85f, 0.3f, 1};
    engine::Color leftColor{0.85f, 0.75f, 0.3f, 1}, normalColor = engine::Color::White();
    float floatingBarHeight = 1.3f;
    float emoteShowTime = 2, emoteDisplayTime = 3;
};

// A synthesised sound: one of the engine's stock clips, or a recipe of our own.
struct SoundRecipe {
    std::string id;
    std::string wave = "sine";  // "sine", "square", "triangle", "noise"
    float startHz = 440, endHz = 440, seconds = 0.2f, attack = 0.005f, decay = 8, volume = 0.6f;
};

// --- maps -------------------------------------------------------------------------------------

struct MapBox {
    engine::Vec2 center, size;
    std::string tag = "Untagged";
};

// A floor line, solid from above; its points run right to left.
struct MapEdge {
    std::vector<engine::Vec2> points;
    std::string tag = "Untagged";
};

struct ItemSpawnPoint {
    engine::Vec2 point;
    std::optional<int> onlySpawnThisHere;  // index into the map's list
};

struct JumpPadData {
    engine::Vec2 position, size{2, 0.3f};
    float launchSpeed = 16;
    std::string jumpSound;
};

struct AcidData {
    engine::Vec2 position, scale{1, 1};
    engine::Vec2 size{1, 1};  // of the acid at scale 1
};

struct GameMap {
    std::string source;  // its file, relative to the content folder
    std::string id;
    std::string nameKey;
    engine::Vec2 center, halfSize;  // the play rectangle is center ± halfSize
    engine::Color background{0.55f, 0.75f, 0.95f, 1};
    std::optional<int> matchDuration;  // overrides the match setting
    std::vector<MapBox> boxes;
    std::vector<MapEdge> edges;
    std::vector<engine::Vec2> spawnPoints;
    std::vector<std::string> weapons;  // weapon ids; a weapon reference r >= 0 indexes this
    std::vector<std::string> powerUps;  // power-up ids
    std::vector<ItemSpawnPoint> weaponSpawnPoints, powerUpSpawnPoints;
    std::vector<JumpPadData> jumpPads;
    bool useDeadZone = true;
    float deadZoneY = -10;
    std::string deadZoneEffect;
    std::optional<AcidData> acid;
};

// Every table, as one catalogue.
struct Content {
    std::vector<CharacterData> characters;
    std::vector<Weapon> weapons;
    Grenade grenade;
    Melee melee;
    std::vector<PowerUp> powerUps;
    ItemPull items;
    std::vector<ShopOffer> shop;
    std::vector<Emote> emotes;
    BotSettings bots;
    MatchSettings match;
    ProgressSettings progress;
    CameraSettings camera;
    HudSettings hud;
    std::vector<SoundRecipe> sounds;
    std::vector<GameMap> maps;

    const Weapon* FindWeapon(std::string_view id) const;
    const PowerUp* FindPowerUp(std::string_view id) const;
    const GameItems* FindItem(int itemID) const;
    // The weapon a weapon reference names on `map`: r >= 0 is the map's weapon r, r < 0 the
    // starting weapon of character -r - 1. Null for a reference out of range (it may come from
    // the network) or a character without one.
    const Weapon* ResolveWeaponRef(const GameMap& map, int ref) const;
};

}  // namespace VlmTorvan
