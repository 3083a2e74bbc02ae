/*
 * Turns the JSON tables and the two text tables into one Content, together with a list of what
 * went wrong. A reader callback supplies text by file name, so the same path serves a folder on
 * disk or text from elsewhere. JSON files are parsed and handed through JsonFields to a Read
 * function that fills the matching struct. The stages append to one shared error list and carry on
 * with the next file, so a single run can report problems in several files. The cross-table
 * validator runs last, and only if that list is still empty.
 */
#include "game/content_loader.h"

#include <fmt/format.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "game/content_validator.h"
#include "game/json_fields.h"

namespace VlmTorvan {

using nlohmann::json;
using Need = JsonFields::Need;

// An empty entry means the error concerns the file as a whole, so the middle part is dropped. With
// entry "weapons[2]" the text reads file, then weapons[2], then the rule.
std::string ContentError::ToString() const {
    if (entry.empty()) return fmt::format("{}: {}", file, rule);
    return fmt::format("{}: {}: {}", file, entry, rule);
}

namespace {

// 4 << 20 is 4,194,304 bytes. The check below uses >, so a file of exactly this size is still
// accepted.
constexpr uintmax_t kMaxFileBytes = 4 << 20;  // content files are small; refuse anything huge

// The file's text, or nothing (reported) when it cannot be read.
std::optional<std::string> ReadText(const ContentReader& read, const std::string& name,
                                    std::vector<ContentError>& errors) {
    std::string error;
    std::optional<std::string> text = read(name, error);
    // A reader may fail without giving a reason; the general message then stands in, so the
    // reported rule isn't blank.
    if (!text) errors.push_back({name, "", error.empty() ? "file cannot be read" : error});
    return text;
}

}  // namespace

// Failure comes back as nullopt with the reason in error. This function doesn't add to the error
// list itself; ReadText does that for the reader that calls it.
std::optional<std::string> LoadContentFile(const std::filesystem::path& folder,
                                           const std::string& name, std::string& error) {
    const std::filesystem::path path = folder / name;
    std::error_code ec;
    // The error_code overload reports trouble by returning false instead of throwing. A directory
    // of that name also counts as missing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "file is missing";
        return std::nullopt;
    }
    // If the size query fails, file_size returns the largest uintmax_t, which exceeds the limit,
    // so such a file is refused rather than read.
    if (std::filesystem::file_size(path, ec) > kMaxFileBytes) {
        error = "file is too large";
        return std::nullopt;
    }
    // Binary mode leaves line endings untouched, so the byte position in a JSON error matches the
    // file on disk.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An empty file puts no characters in and sets the fail bit on text, not on in. The result is
    // an empty string, which ReadJson then reports as invalid JSON.
    text << in.rdbuf();
    if (!in && !in.eof()) {
        error = "file cannot be read";
        return std::nullopt;
    }
    return text.str();
}

namespace {

std::optional<json> ReadJson(const ContentReader& source, const std::string& name,
                             std::vector<ContentError>& errors) {
    auto text = ReadText(source, name, errors);
    // ReadText has already reported the failure, so nothing is added here.
    if (!text) return std::nullopt;
    // parse_error derives from json::exception and handlers are tried in order, so it must stay
    // first or its byte position would be lost to the general message.
    try {
        return json::parse(*text);
    } catch (const json::parse_error& e) {
        errors.push_back({name, "", fmt::format("not valid JSON (byte {})", e.byte)});
        return std::nullopt;
    } catch (const json::exception&) {  // e.g. a number too large for any type
        errors.push_back({name, "", "not valid JSON (a value out of range)"});
        return std::nullopt;
    }
}

// The pattern for the Read functions below: a Required field must be in the file, while one
// without that mark may be left out and keeps the default its struct has in content.h.
void ReadFigure(JsonFields& f, FigureStyle& s) {
    f.Read("color", s.color, Need::Required);
    f.Read("height", s.height);
    f.Read("lineWidth", s.lineWidth);
    f.Read("head", s.head);
}

void ReadCharacter(JsonFields& f, CharacterData& c) {
    // Read as written, not derived from the position in the list, although it has to equal that
    // position.
    f.Read("charId", c.charId, Need::Required);
    f.Read("name", c.nameKey, Need::Required);
    f.Read("icon", c.icon, Need::Required);
    f.Read("maxHealth", c.maxHealth, Need::Required);
    f.Read("moveSpeed", c.moveSpeed, Need::Required);
    f.Read("jumpForce", c.jumpForce, Need::Required);
    // Left out, this stays empty, and Content::ResolveWeaponRef then returns null for this
    // character's starting weapon.
    f.Read("startingWeapon", c.startingWeapon);
    f.Read("grenades", c.grenades, Need::Required);
    f.Read("footstepSFX", c.footstepSFX, Need::Required);
    f.Read("jumpSFX", c.jumpSFX, Need::Required);
    f.Read("landingsSFX", c.landingsSFX, Need::Required);
    f.Nested("figure", Need::Required, [&](JsonFields& x) { ReadFigure(x, c.figure); });
}

void ReadProjectile(JsonFields& f, Projectile& p) {
    f.Read("hitRadius", p.hitRadius);
    f.Read("flipWithDirection", p.flipWithDirection);
    f.Read("stopAtZero", p.stopAtZero);
    f.Read("explosionRadius", p.explosionRadius);
    f.Read("lingerTime", p.lingerTime);
    f.Read("trail", p.trail);
    f.Read("hitEffect", p.hitEffect);
    f.Read("explosionEffect", p.explosionEffect);
    f.Read("impactEffect", p.impactEffect);
    f.Read("shieldEffect", p.shieldEffect);
}

void ReadWeapon(JsonFields& f, Weapon& w) {
    f.Read("id", w.id, Need::Required);
    f.Read("name", w.nameKey, Need::Required);
    f.Read("icon", w.icon, Need::Required);
    f.Read("damage", w.damage, Need::Required);
    f.Read("magazine", w.magazine, Need::Required);
    f.Read("fireRate", w.fireRate, Need::Required);
    f.Read("projectilesPerShot", w.projectilesPerShot);
    f.Read("projectileSpeed", w.projectileSpeed);
    f.Read("projectileAcceleration", w.projectileAcceleration);
    f.Read("spread", w.spread);
    f.Read("viewDistance", w.viewDistance);
    f.Read("recoil", w.recoil);
    f.Read("projectileLifetime", w.projectileLifetime);
    f.Read("shootSounds", w.shootSounds, Need::Required);
    f.Read("emptySounds", w.emptySounds, Need::Required);
    f.Read("muzzle", w.muzzle);
    f.Read("muzzleFlash", w.muzzleFlash);
    f.Read("projectilePool", w.projectilePool, Need::Required);
    f.Nested("projectile", Need::Required, [&](JsonFields& x) { ReadProjectile(x, w.projectile); });
}

void ReadPowerUp(JsonFields& f, PowerUp& p) {
    f.Read("id", p.id, Need::Required);
    f.Read("name", p.nameKey, Need::Required);
    f.Read("icon", p.icon, Need::Required);
    f.Read("pickUpEffect", p.pickUpEffect, Need::Required);
    f.Read("addedHealth", p.addedHealth);
    f.Read("addedGrenade", p.addedGrenade);
    f.Read("fullRefillAmmo", p.fullRefillAmmo);
}

void ReadItem(JsonFields& f, GameItems& item) {
    // Starts at -1 so that a missing type isn't mistaken for Armor, which is 0.
    int type = -1;
    f.Read("itemID", item.itemID, Need::Required);
    f.Read("type", type, Need::Required);
    f.Read("name", item.nameKey, Need::Required);
    f.Read("picture", item.picture, Need::Required);
    f.Read("color", item.color);
    item.type = static_cast<ItemType>(type);  // the validator checks the range
}

void ReadOffer(JsonFields& f, ShopOffer& o) {
    f.Read("id", o.id, Need::Required);
    f.Read("isCharacter", o.isCharacter, Need::Required);
    // Both ids are optional because an offer uses one of them, depending on isCharacter. The
    // unused one keeps its default: -1 for no character, 0 for no item.
    f.Read("charId", o.charId);
    f.Read("itemId", o.itemId);
    f.Read("price", o.price, Need::Required);
    f.Read("paidWithDiamonds", o.paidWithDiamonds);
}

void ReadEmote(JsonFields& f, Emote& e) {
    f.Read("id", e.id, Need::Required);
    f.Read("name", e.nameKey, Need::Required);
    f.Read("picture", e.picture, Need::Required);
}

void ReadSound(JsonFields& f, SoundRecipe& s) {
    f.Read("id", s.id, Need::Required);
    f.Read("wave", s.wave, Need::Required);
    f.Read("startHz", s.startHz);
    f.Read("endHz", s.endHz);
    f.Read("seconds", s.seconds);
    f.Read("attack", s.attack);
    f.Read("decay", s.decay);
    f.Read("volume", s.volume);
}

// Takes the whole Content because this one file fills two of its members, grenade and melee.
void ReadEquipment(JsonFields& f, Content& c) {
    f.Nested("grenade", Need::Required, [&](JsonFields& x) {
        x.Read("damage", c.grenade.damage);
        x.Read("radius", c.grenade.radius);
        x.Read("fuseTime", c.grenade.fuseTime);
        x.Read("throwForce", c.grenade.throwForce);
        x.Read("collisionSound", c.grenade.collisionSound, Need::Required);
        x.Read("explosionEffect", c.grenade.explosionEffect, Need::Required);
    });
    f.Nested("melee", Need::Required, [&](JsonFields& x) {
        x.Read("damage", c.melee.damage);
        x.Read("attackRate", c.melee.attackRate);
        x.Read("hitBoxSize", c.melee.hitBoxSize);
        x.Read("hitBoxOffsetY", c.melee.hitBoxOffsetY);
        x.Read("swingSounds", c.melee.swingSounds, Need::Required);
    });
}

void ReadBots(JsonFields& f, BotSettings& b) {
    f.Read("names", b.names, Need::Required);
    f.Read("checkMinDelay", b.checkMinDelay);
    f.Read("checkMaxDelay", b.checkMaxDelay);
    f.Read("skill", b.skill);
    f.Read("sightRange", b.sightRange);
    f.Read("jumpHeight", b.jumpHeight);
    f.Read("gapWidth", b.gapWidth);
    f.Read("edgeOffset", b.edgeOffset);
    f.Read("maxSlope", b.maxSlope);
    f.Read("wallProbeLength", b.wallProbeLength);
    f.Read("headOffset", b.headOffset);
    f.Read("groundTag", b.groundTag);
    f.Read("pickupTag", b.pickupTag);
}

void ReadMatch(JsonFields& f, MatchSettings& m) {
    f.Read("respawnDelay", m.respawnDelay);
    f.Read("spawnProtection", m.spawnProtection);
    f.Read("startCountdown", m.startCountdown);
    f.Read("matchDuration", m.matchDuration);
    f.Read("showDamagePopups", m.showDamagePopups);
    f.Read("killStreakWindow", m.killStreakWindow);
    f.Read("allowSelfDamage", m.allowSelfDamage);
    f.Read("playerStatsSize", m.playerStatsSize);
    f.Read("showOtherBars", m.showOtherBars);
    f.Read("shakeOnHurt", m.shakeOnHurt);
    f.Read("shakeMagnitude", m.shakeMagnitude);
    f.Read("shakeDuration", m.shakeDuration);
    f.Read("weaponRespawnTime", m.weaponRespawnTime);
    f.Read("powerUpRespawnTime", m.powerUpRespawnTime);
    f.Read("casualPlayerLimit", m.casualPlayerLimit);
    f.Read("rankedPlayerLimit", m.rankedPlayerLimit);
    f.Read("hurtSounds", m.hurtSounds, Need::Required);
    // File order is kept and carries meaning, since the index is the streak length minus 1. With
    // three entries, a streak of 1 uses entry 0, and streaks of 3 or more use entry 2.
    f.Each("killData", Need::Required, [&](JsonFields& k) {
        // This reference holds only until the next emplace_back, which may move the vector's
        // storage. It is used within this one callback and must not be kept longer.
        KillData& data = m.killData.emplace_back();
        k.Read("notify", data.notify);
        k.Read("message", data.message, Need::Required);
        k.Read("bonusScore", data.bonusScore, Need::Required);
    });
}

void ReadProgress(JsonFields& f, ProgressSettings& p) {
    f.Read("casualGold", p.casualGold);
    f.Read("casualDiamonds", p.casualDiamonds);
    f.Read("casualHonor", p.casualHonor);
    f.Read("rankedGold", p.rankedGold);
    f.Read("rankedDiamonds", p.rankedDiamonds);
    f.Read("rankedHonor", p.rankedHonor);
    f.Read("rankedPoints", p.rankedPoints);
    f.Read("rankedStake", p.rankedStake);
    f.Read("honorGate", p.honorGate);
    f.Read("placeDivisors", p.placeDivisors, Need::Required);
    f.Read("registrationGold", p.registrationGold);
    f.Read("registrationDiamonds", p.registrationDiamonds);
    f.Read("defaultCharacters", p.defaultCharacters);
    f.Each("ranks", Need::Required, [&](JsonFields& r) {
        Rank& rank = p.ranks.emplace_back();
        // Optional because the last rank's value is overwritten after the loop. An earlier rank
        // that leaves it out stays at 0.
        r.Read("maxPoints", rank.maxPoints);
        r.Read("name", rank.name, Need::Required);
    });
    // The last rank has no upper limit.
    if (!p.ranks.empty()) p.ranks.back().maxPoints = std::numeric_limits<int>::max();
}

void ReadCameraHud(JsonFields& f, CameraSettings& c, HudSettings& h) {
    f.Nested("camera", Need::Required, [&](JsonFields& x) {
        x.Read("followSpeedX", c.followSpeedX);
        x.Read("followSpeedY", c.followSpeedY);
        x.Read("offset", c.offset);
        x.Read("followSize", c.followSize, Need::Required);
        x.Read("idleSize", c.idleSize, Need::Required);
        x.Read("speedZoom", c.speedZoom);
        x.Read("zoomSpeed", c.zoomSpeed);
        x.Read("shakeDecay", c.shakeDecay);
    });
    f.Nested("hud", Need::Required, [&](JsonFields& x) {
        x.Read("goText", h.goText, Need::Required);
        x.Read("countdownSounds", h.countdownSounds, Need::Required);
        x.Read("killSound", h.killSound, Need::Required);
        x.Read("deathSound", h.deathSound, Need::Required);
        x.Read("tickSound", h.tickSound, Need::Required);
        x.Read("killPitchStep", h.killPitchStep);
        x.Read("warningSeconds", h.warningSeconds);
        x.Read("deathColor", h.deathColor);
        x.Read("killColor", h.killColor);
        x.Read("leftColor", h.leftColor);
        x.Read("normalColor", h.normalColor);
        x.Read("floatingBarHeight", h.floatingBarHeight);
        x.Read("emoteShowTime", h.emoteShowTime);
        x.Read("emoteDisplayTime", h.emoteDisplayTime);
    });
}

void ReadSpawnPoints(JsonFields& f, const char* key, std::vector<ItemSpawnPoint>& out) {
    // Serves both weapon and power-up points, so onlySpawnThisHere indexes whichever list belongs
    // to the key. Being optional, it tells "no restriction" apart from index 0.
    f.Each(key, Need::Required, [&](JsonFields& p) {
        ItemSpawnPoint& point = out.emplace_back();
        p.Read("point", point.point, Need::Required);
        p.Read("onlySpawnThisHere", point.onlySpawnThisHere);
    });
}

void ReadMap(JsonFields& f, GameMap& m) {
    f.Read("id", m.id, Need::Required);
    f.Read("name", m.nameKey, Need::Required);
    f.Read("center", m.center, Need::Required);
    f.Read("halfSize", m.halfSize, Need::Required);
    f.Read("background", m.background);
    // Left out, the optional stays empty and the duration from the match settings applies.
    f.Read("matchDuration", m.matchDuration);
    f.Each("boxes", Need::Required, [&](JsonFields& b) {
        MapBox& box = m.boxes.emplace_back();
        b.Read("center", box.center, Need::Required);
        b.Read("size", box.size, Need::Required);
        b.Read("tag", box.tag);
    });
    f.Each("edges", Need::Optional, [&](JsonFields& e) {
        MapEdge& edge = m.edges.emplace_back();
        e.Read("points", edge.points, Need::Required);
        e.Read("tag", edge.tag);
    });
    f.Read("spawnPoints", m.spawnPoints, Need::Required);
    // The order matters: weapon references r >= 0 are positions in this list, so inserting an
    // entry in the middle changes what later references mean.
    f.Read("weapons", m.weapons, Need::Required);
    f.Read("powerUps", m.powerUps, Need::Required);
    ReadSpawnPoints(f, "weaponSpawnPoints", m.weaponSpawnPoints);
    ReadSpawnPoints(f, "powerUpSpawnPoints", m.powerUpSpawnPoints);
    f.Each("jumpPads", Need::Optional, [&](JsonFields& p) {
        JumpPadData& pad = m.jumpPads.emplace_back();
        p.Read("position", pad.position, Need::Required);
        p.Read("size", pad.size);
        p.Read("launchSpeed", pad.launchSpeed);
        p.Read("jumpSound", pad.jumpSound, Need::Required);
    });
    // Must be read before deadZoneY, because its value decides whether that field is required. The
    // default is true, so a map that mentions neither gets an error for the missing height, while
    // useDeadZone false makes the height optional.
    f.Read("useDeadZone", m.useDeadZone);
    f.Read("deadZoneY", m.deadZoneY, m.useDeadZone ? Need::Required : Need::Optional);
    f.Read("deadZoneEffect", m.deadZoneEffect);
    f.Nested("acid", Need::Optional, [&](JsonFields& a) {
        // Giving the optional a value is what marks the map as having acid; without the block
        // m.acid stays empty.
        AcidData& data = m.acid.emplace();
        a.Read("position", data.position, Need::Required);
        a.Read("scale", data.scale);
        a.Read("size", data.size, Need::Required);
    });
}

// Reads a list table of `T` with `read`.
template <typename T, typename Read>
void LoadList(const ContentReader& source, const char* file, const char* table,
              std::vector<T>& out, std::vector<ContentError>& errors, Read read) {
    // Shared by the tables that are a list of like entries. The table argument is used only to
    // label errors, and read is the function that fills one T.
    auto doc = ReadJson(source, file, errors);
    if (!doc) return;
    // Checked before the loop because size() also works on other JSON kinds: an object would
    // report its member count, and indexing it by number would throw.
    if (!doc->is_array()) {
        errors.push_back({file, "", "must be a JSON list"});
        return;
    }
    for (size_t i = 0; i < doc->size(); ++i) {
        JsonFields fields((*doc)[i], file, fmt::format("{}[{}]", table, i), errors);
        // The entry is added even when its fields have errors, so positions in out stay equal to
        // positions in the file and to the index in the label.
        read(fields, out.emplace_back());
    }
}

// Reads a settings table (one object) with `read`.
template <typename Read>
void LoadObject(const ContentReader& source, const char* file,
                std::vector<ContentError>& errors, Read read) {
    auto doc = ReadJson(source, file, errors);
    if (!doc) return;
    // The entry label is empty because the file holds a single object. Errors about the object as
    // a whole then print as just file and rule.
    JsonFields f(*doc, file, "", errors);
    read(f);
}

void LoadMaps(const ContentReader& source, Content& content,
              std::vector<ContentError>& errors) {
    // The maps table lists file names rather than maps, so loading takes two steps: read the list,
    // then read and parse the file behind each accepted name. A bad name or file is reported and
    // skipped, and the loop goes on.
    auto doc = ReadJson(source, files::kMaps, errors);
    if (!doc) return;
    if (!doc->is_array()) {
        errors.push_back({files::kMaps, "", "must be a JSON list of map files"});
        return;
    }
    for (size_t i = 0; i < doc->size(); ++i) {
        // The string test must come first in the condition below: get<std::string>() throws on a
        // number or object, and || stops before reaching it.
        const json& name = (*doc)[i];
        const std::string entry = fmt::format("maps[{}]", i);
        // Map files live in maps/ and are named by a plain name, never a path.
        if (!name.is_string() || name.get<std::string>().empty() ||
            name.get<std::string>().find_first_of("/\\") != std::string::npos ||
            name.get<std::string>().starts_with(".")) {
            errors.push_back({files::kMaps, entry, "must be the plain name of a file in maps/"});
            continue;
        }
        // "meadow.json" becomes "maps/meadow.json". A name such as "../meadow.json" doesn't get
        // here, since it holds a slash and starts with a dot.
        const std::string file = "maps/" + name.get<std::string>();
        auto map = ReadJson(source, file, errors);
        // Skips before emplace_back, so an unreadable file leaves no blank map behind. Positions
        // in content.maps can then differ from those in the list, but in that case errors isn't
        // empty.
        if (!map) continue;
        GameMap& m = content.maps.emplace_back();
        m.source = file;
        // Named after the map's own file instead of the list, so field errors point to the file
        // that needs editing.
        JsonFields f(*map, file, "", errors);
        ReadMap(f, m);
    }
}

void LoadTexts(const ContentReader& source, TextTables& texts,
               std::vector<ContentError>& errors) {
    // The pair holds a pointer to the table, so Parse fills the caller's texts even though the
    // pair itself is a copy.
    for (auto [file, table] : {std::pair{files::kEnglish, &texts.english},
                               std::pair{files::kTurkish, &texts.turkish}}) {
        auto text = ReadText(source, file, errors);
        if (!text) continue;
        const int bad = engine::Localization::Parse(*text, *table);
        // Gives one error per file with the number of bad lines, not one error for each line.
        if (bad > 0) errors.push_back({file, "", fmt::format("{} lines are not \"key<TAB>text\"", bad)});
    }
}

}  // namespace

ContentLoad LoadContent(const std::filesystem::path& folder) {
    // Capturing folder by reference works because the other overload makes its calls to the reader
    // before it returns and doesn't hand the reader on in its result.
    return LoadContent([&folder](const std::string& name, std::string& error) {
        return LoadContentFile(folder, name, error);
    });
}

// Returns whatever was read even when something failed, so a caller has to check ok() before
// relying on the content. The references below alias members of load, which is why filling c and
// errors fills the result.
ContentLoad LoadContent(const ContentReader& source) {
    ContentLoad load;
    Content& c = load.content;
    auto& errors = load.errors;
    LoadList(source, files::kCharacters, "characters", c.characters, errors, ReadCharacter);
    LoadList(source, files::kWeapons, "weapons", c.weapons, errors, ReadWeapon);
    LoadObject(source, files::kEquipment, errors, [&](JsonFields& f) { ReadEquipment(f, c); });
    LoadList(source, files::kPowerUps, "powerUps", c.powerUps, errors, ReadPowerUp);
    LoadList(source, files::kItems, "items", c.items, errors, ReadItem);
    LoadList(source, files::kShop, "offers", c.shop, errors, ReadOffer);
    LoadList(source, files::kEmotes, "emotes", c.emotes, errors, ReadEmote);
    LoadObject(source, files::kBots, errors, [&](JsonFields& f) { ReadBots(f, c.bots); });
    LoadObject(source, files::kMatch, errors, [&](JsonFields& f) { ReadMatch(f, c.match); });
    LoadObject(source, files::kProgress, errors, [&](JsonFields& f) { ReadProgress(f, c.progress); });
    LoadObject(source, files::kCameraHud, errors,
               [&](JsonFields& f) { ReadCameraHud(f, c.camera, c.hud); });
    LoadList(source, files::kSounds, "sounds", c.sounds, errors, ReadSound);
    LoadMaps(source, c, errors);
    LoadTexts(source, load.texts, errors);
    // Rules across tables only make sense on tables that read cleanly.
    if (errors.empty()) errors = ValidateContent(c, load.texts);
    return load;
}

// Tries the explicit flag, then data/vlmtorvan beside the program, then the source tree's folder
// if the build defines one. The first hit wins, so data next to the program hides the source
// tree's.
std::filesystem::path FindContentFolder(const std::filesystem::path& flag,
                                        const std::filesystem::path& programDir) {
    std::error_code ec;
    auto holdsContent = [&](const std::filesystem::path& dir) {
        // The characters file alone marks a folder as content; other missing files come to light
        // during loading. With ec passed, a path that can't be examined counts as a miss instead
        // of throwing.
        return std::filesystem::is_regular_file(dir / files::kCharacters, ec);
    };
    if (!flag.empty()) return flag;  // taken as given, so a wrong folder is reported, not skipped
    if (!programDir.empty() && holdsContent(programDir / "data" / "vlmtorvan"))
        return programDir / "data" / "vlmtorvan";
#ifdef VLMTORVAN_SOURCE_DATA
    if (holdsContent(VLMTORVAN_SOURCE_DATA)) return VLMTORVAN_SOURCE_DATA;
#endif
    // An empty path tells the caller that no candidate held content.
    return {};
}

}  // namespace VlmTorvan
