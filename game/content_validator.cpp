/*
 * Checks the loaded tables and the two text tables against the game's rules and returns a list of
 * errors, each with its file, entry and broken rule. ValidateContent makes a Checker for a single
 * run: the constructor collects the sound ids, Run goes through the tables in turn, and small
 * helpers add to one shared list through Fail. A failed check does not end the run, so one call
 * can report faults in many tables. For the same reason a later check cannot count on an earlier
 * one having passed and has to guard its own indexing.
 */
#include "game/content_validator.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "engine/audio/audio_clip.h"

namespace VlmTorvan {

// Keys that must exist in both languages whether or not a table refers to them; Texts enforces
// that. The list is built on the first call and lives until the program ends, so callers may keep
// the reference, and the views point at string literals.
const std::vector<std::string_view>& RequiredTextKeys() {
    static const std::vector<std::string_view> keys = {
        "ConnectingTrans", "ConnectedTrans",      "ConnectionError",   "PurchaseSuccess",
        "DiamonYok",       "GoldYok",             "ItemTransferSuccess", "EjectSuccess",
        "EnterCredentials", "LoadingLang",        "Loginfailed",       "UpdateRequireLang",
        "ServerInformationFirst", "RegisterFailed", "AccountCreated",  "UsernameTaken",
        "honorPointRequire"};
    return keys;
}

namespace {

// The error messages in Characters, Sounds and Map spell out the allowed words of these three
// lists by hand, so a word added here has to be added there as well.
constexpr std::string_view kGeometryTags[] = {"Untagged", "Wall"};
constexpr std::string_view kHeads[] = {"round", "square", "visor", "spikes"};
constexpr std::string_view kWaves[] = {"sine", "square", "triangle", "noise"};

// Takes built-in arrays as well as containers, through std::begin and std::end. The comparison is
// exact, so "wall" is not accepted for "Wall".
template <typename List>
bool Contains(const List& list, std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which the bytes of a non-ASCII letter are where char is signed. In the C locale
// such bytes stay as they are, so only ASCII letters are folded.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

class Checker {
  public:
    // The ids have to be collected before any check runs: Characters and Weapons already look
    // sounds up, long before Sounds looks at the recipes themselves.
    Checker(const Content& content, const TextTables& texts) : c_(content), texts_(texts) {
        for (const SoundRecipe& s : content.sounds) sounds_.insert(s.id);
    }

    // The order of the calls is the order of the errors in the result. It does not change which
    // errors are found, because the checks read the content and the collected sound ids but
    // nothing that another check has written.
    std::vector<ContentError> Run() {
        Characters();
        Weapons();
        Equipment();
        PowerUps();
        Items();
        Shop();
        Emotes();
        Bots();
        Match();
        Progress();
        CameraHud();
        Sounds();
        Maps();
        Texts();
        // A member is not moved by a plain return, so the move is spelled out to avoid copying the
        // list. It leaves this object's own list spent, which is why a Checker is used for one
        // Run.
        return std::move(errors_);
    }

  private:
    // The one place where errors are added. The file name is copied into the error, so a view of a
    // map's source or of a constant is fine here.
    void Fail(std::string_view file, std::string entry, std::string rule) {
        errors_.push_back({std::string(file), std::move(entry), std::move(rule)});
    }

    // Written as !(v > 0) and not as v <= 0 because every comparison with NaN is false: this form
    // reports a NaN, the other would let it through. Whole numbers come in as double, which holds
    // any 32-bit int exactly.
    void Positive(std::string_view file, const std::string& entry, const char* field, double v) {
        if (!(v > 0)) Fail(file, entry, fmt::format("{} must be above 0 (is {})", field, v));
    }
    // For fields where 0 is a meaningful setting, such as a weapon without recoil; fields that
    // must not be 0 go through Positive.
    void NotNegative(std::string_view file, const std::string& entry, const char* field, double v) {
        if (v < 0) Fail(file, entry, fmt::format("{} must not be below 0 (is {})", field, v));
    }
    void NotEmpty(std::string_view file, const std::string& entry, const char* field,
                  const std::string& v) {
        if (v.empty()) Fail(file, entry, fmt::format("{} is empty", field));
    }

    // Checks a key that some table entry refers to, and reports it under that entry, so the
    // message leads to the place that uses the text. A key absent from both languages gives two
    // errors, one for each. An empty key stops at the first line, as looking it up would only add
    // two confusing messages.
    void Text(std::string_view file, const std::string& entry, const std::string& key) {
        if (key.empty()) return Fail(file, entry, "its text key is empty");
        if (!texts_.english.contains(key))
            Fail(file, entry, fmt::format("text \"{}\" is missing in {}", key, files::kEnglish));
        if (!texts_.turkish.contains(key))
            Fail(file, entry, fmt::format("text \"{}\" is missing in {}", key, files::kTurkish));
    }

    // A sound id may name a recipe from the sounds table or one of the engine's stock clips.
    // Sounds refuses a recipe with a stock clip's id, so an id that passes stands for one sound.
    bool KnownSound(const std::string& id) const {
        return sounds_.contains(id) || engine::StockClip(id) != nullptr;
    }
    void Sound(std::string_view file, const std::string& entry, const char* field,
               const std::string& id) {
        if (!KnownSound(id)) Fail(file, entry, fmt::format("{}: unknown sound \"{}\"", field, id));
    }
    // A list one sound is picked from at random: it must not be empty.
    void SoundList(std::string_view file, const std::string& entry, const char* field,
                   const std::vector<std::string>& ids) {
        // An empty list gives one error and the loop then has nothing to do. An unknown id is
        // reported with the list's field name and the id, not with its position in the list.
        if (ids.empty()) Fail(file, entry, fmt::format("sound list {} is empty", field));
        for (const std::string& id : ids) Sound(file, entry, field, id);
    }

    // Besides each character's own values, this keeps the rule that charId equals the position in
    // the table. The shop, the default characters and weapon references are all checked against
    // positions, so a character inserted in the middle shifts the ids of those after it.
    void Characters() {
        const char* file = files::kCharacters;
        if (c_.characters.empty()) Fail(file, "", "there must be at least one character");
        for (size_t i = 0; i < c_.characters.size(); ++i) {
            const CharacterData& ch = c_.characters[i];
            const std::string entry = fmt::format("characters[{}]", i);
            if (ch.charId != static_cast<int>(i))
                Fail(file, entry, fmt::format("charId {} must equal its index {}", ch.charId, i));
            Text(file, entry, ch.nameKey);
            NotEmpty(file, entry, "icon", ch.icon);
            Positive(file, entry, "maxHealth", ch.maxHealth);
            Positive(file, entry, "moveSpeed", ch.moveSpeed);
            Positive(file, entry, "jumpForce", ch.jumpForce);
            NotNegative(file, entry, "grenades", ch.grenades);
            // An empty startingWeapon is allowed here and means no weapon of its own; the check
            // after the loop takes that freedom away from one character.
            if (!ch.startingWeapon.empty() && !c_.FindWeapon(ch.startingWeapon))
                Fail(file, entry, fmt::format("startingWeapon: unknown weapon \"{}\"", ch.startingWeapon));
            SoundList(file, entry, "footstepSFX", ch.footstepSFX);
            SoundList(file, entry, "jumpSFX", ch.jumpSFX);
            SoundList(file, entry, "landingsSFX", ch.landingsSFX);
            Positive(file, entry, "figure.height", ch.figure.height);
            Positive(file, entry, "figure.lineWidth", ch.figure.lineWidth);
            if (!Contains(kHeads, ch.figure.head))
                Fail(file, entry, fmt::format("figure.head \"{}\" is not round, square, visor or spikes", ch.figure.head));
        }
        // The size is tested first, so the index is valid even for a table that is too short. Map
        // compares this character's weapon with the map's entry for reference 5 but skips an empty
        // one, so the empty case has to be caught here.
        if (c_.characters.size() > static_cast<size_t>(kRefFiveCharacter) &&
            c_.characters[kRefFiveCharacter].startingWeapon.empty())
            Fail(file, fmt::format("characters[{}]", kRefFiveCharacter),
                 "needs a startingWeapon: it starts with weapon reference 5 of the map");
    }

    // Weapons are looked up by id from characters and maps, so ids must be unique. The entry text
    // holds both the index and the id: the index still finds the weapon when the id is empty or
    // doubled.
    void Weapons() {
        const char* file = files::kWeapons;
        std::set<std::string> ids;
        for (size_t i = 0; i < c_.weapons.size(); ++i) {
            const Weapon& w = c_.weapons[i];
            const std::string entry = fmt::format("weapons[{}] \"{}\"", i, w.id);
            if (w.id.empty()) Fail(file, entry, "id is empty");
            // insert reports in `second` whether the id was new, so of two equal ids the later
            // entry gets the error.
            if (!ids.insert(w.id).second) Fail(file, entry, "id is used twice");
            Text(file, entry, w.nameKey);
            NotEmpty(file, entry, "icon", w.icon);
            Positive(file, entry, "damage", w.damage);
            Positive(file, entry, "magazine", w.magazine);
            Positive(file, entry, "fireRate", w.fireRate);
            Positive(file, entry, "projectilesPerShot", w.projectilesPerShot);
            Positive(file, entry, "projectileSpeed", w.projectileSpeed);
            // The lower end is included and the upper one is not: 0 is a perfectly straight shot
            // and 89.9 passes, while 90 is refused.
            if (w.spread < 0 || w.spread >= 90)
                Fail(file, entry, fmt::format("spread must be from 0 up to 90 degrees (is {})", w.spread));
            NotNegative(file, entry, "viewDistance", w.viewDistance);
            NotNegative(file, entry, "recoil", w.recoil);
            NotNegative(file, entry, "projectileLifetime", w.projectileLifetime);
            SoundList(file, entry, "shootSounds", w.shootSounds);
            SoundList(file, entry, "emptySounds", w.emptySounds);
            NotEmpty(file, entry, "projectilePool", w.projectilePool);
            const Projectile& p = w.projectile;
            // These three may be 0, unlike damage or speed above: a plain shot needs no explosion
            // and no time to linger.
            NotNegative(file, entry, "projectile.hitRadius", p.hitRadius);
            NotNegative(file, entry, "projectile.explosionRadius", p.explosionRadius);
            NotNegative(file, entry, "projectile.lingerTime", p.lingerTime);
            // A decelerating shot must come to rest or end: otherwise it flies back at its owner.
            if (w.projectileAcceleration < 0 && !p.stopAtZero && w.projectileLifetime == 0)
                Fail(file, entry, "a decelerating projectile needs stopAtZero or a projectileLifetime");
        }
    }

    // There is one grenade and one melee attack and not a list, so the entries are fixed names
    // without an index.
    void Equipment() {
        const char* file = files::kEquipment;
        const Grenade& g = c_.grenade;
        Positive(file, "grenade", "damage", g.damage);
        Positive(file, "grenade", "radius", g.radius);
        Positive(file, "grenade", "fuseTime", g.fuseTime);
        Positive(file, "grenade", "throwForce", g.throwForce);
        Sound(file, "grenade", "collisionSound", g.collisionSound);
        NotEmpty(file, "grenade", "explosionEffect", g.explosionEffect);
        const Melee& m = c_.melee;
        Positive(file, "melee", "damage", m.damage);
        Positive(file, "melee", "attackRate", m.attackRate);
        Positive(file, "melee", "hitBoxSize x", m.hitBoxSize.x);
        Positive(file, "melee", "hitBoxSize y", m.hitBoxSize.y);
        SoundList(file, "melee", "swingSounds", m.swingSounds);
    }

    // Follows the same id rules as Weapons, since maps name power-ups by id, and adds that a
    // pickup must have some effect.
    void PowerUps() {
        const char* file = files::kPowerUps;
        std::set<std::string> ids;
        for (size_t i = 0; i < c_.powerUps.size(); ++i) {
            const PowerUp& p = c_.powerUps[i];
            const std::string entry = fmt::format("powerUps[{}] \"{}\"", i, p.id);
            if (p.id.empty()) Fail(file, entry, "id is empty");
            if (!ids.insert(p.id).second) Fail(file, entry, "id is used twice");
            Text(file, entry, p.nameKey);
            NotEmpty(file, entry, "icon", p.icon);
            NotEmpty(file, entry, "pickUpEffect", p.pickUpEffect);
            NotNegative(file, entry, "addedHealth", p.addedHealth);
            NotNegative(file, entry, "addedGrenade", p.addedGrenade);
            // Any one of the three is enough: a power-up that only refills ammunition passes with
            // 0 health and 0 grenades. Negative amounts were reported just above, so comparing
            // with 0 is sufficient here.
            if (p.addedHealth == 0 && p.addedGrenade == 0 && !p.fullRefillAmmo)
                Fail(file, entry, "gives nothing (no health, grenades or ammunition)");
        }
    }

    // Items are known by a number and not by a name. As 0 stands for no item, a real item with
    // that number could not be told from an empty slot.
    void Items() {
        const char* file = files::kItems;
        std::set<int> ids;
        for (size_t i = 0; i < c_.items.size(); ++i) {
            const GameItems& item = c_.items[i];
            const std::string entry = fmt::format("items[{}]", i);
            if (item.itemID <= 0) Fail(file, entry, fmt::format("itemID {} must be above 0 (0 means none)", item.itemID));
            if (!ids.insert(item.itemID).second)
                Fail(file, entry, fmt::format("itemID {} is used twice", item.itemID));
            // An enum can hold a number that has no name in it, so the range is tested on the
            // plain int. The highest valid type is one below kItemTypeCount.
            const int type = static_cast<int>(item.type);
            if (type < 0 || type >= kItemTypeCount)
                Fail(file, entry, fmt::format("type {} is out of range 0..{}", type, kItemTypeCount - 1));
            Text(file, entry, item.nameKey);
            NotEmpty(file, entry, "picture", item.picture);
        }
    }

    // Each offer sells either a character or an item, and isCharacter decides which of the two ids
    // is looked at; the other one is ignored.
    void Shop() {
        const char* file = files::kShop;
        std::set<int> ids;
        // The flag is part of the key because characters and items are numbered separately:
        // character 2 and item 2 are different products, two offers for character 2 are not.
        std::set<std::pair<bool, int>> products;
        for (size_t i = 0; i < c_.shop.size(); ++i) {
            const ShopOffer& o = c_.shop[i];
            const std::string entry = fmt::format("offers[{}]", i);
            if (!ids.insert(o.id).second) Fail(file, entry, fmt::format("offer id {} is used twice", o.id));
            Positive(file, entry, "price", o.price);
            if (o.isCharacter) {
                // The size is cast to int so that the comparison stays signed. With 5 characters
                // the valid ids are 0 to 4, and 5 is refused.
                if (o.charId < 0 || o.charId >= static_cast<int>(c_.characters.size()))
                    Fail(file, entry, fmt::format("charId {} is out of range (there are {} characters)",
                                                  o.charId, c_.characters.size()));
            } else if (!c_.FindItem(o.itemId)) {
                Fail(file, entry, fmt::format("itemId {}: unknown item", o.itemId));
            }
            if (!products.insert({o.isCharacter, o.isCharacter ? o.charId : o.itemId}).second)
                Fail(file, entry, "sells the same thing as an earlier offer");
        }
    }

    // The table as a whole must reach a minimum size, so that error carries no entry. The entries
    // present are still checked when there are too few.
    void Emotes() {
        const char* file = files::kEmotes;
        if (c_.emotes.size() < static_cast<size_t>(kMinEmotes))
            Fail(file, "", fmt::format("too few emotes: {} (at least {})", c_.emotes.size(), kMinEmotes));
        std::set<std::string> ids;
        for (size_t i = 0; i < c_.emotes.size(); ++i) {
            const Emote& e = c_.emotes[i];
            const std::string entry = fmt::format("emotes[{}]", i);
            if (!ids.insert(e.id).second) Fail(file, entry, "id is used twice");
            Text(file, entry, e.nameKey);
            NotEmpty(file, entry, "picture", e.picture);
        }
    }

    // Checks the names one by one and then the settings shared by all bots, which are reported
    // without an entry.
    void Bots() {
        const char* file = files::kBots;
        const BotSettings& b = c_.bots;
        if (b.names.size() < static_cast<size_t>(kMinBotNames))
            Fail(file, "names", fmt::format("too few bot names: {} (at least {})", b.names.size(), kMinBotNames));
        std::set<std::string> seen;
        for (size_t i = 0; i < b.names.size(); ++i) {
            const std::string& name = b.names[i];
            const std::string entry = fmt::format("names[{}]", i);
            // The length is counted in bytes, not letters: a letter such as "ş" takes two in
            // UTF-8, so a name with such letters reaches the limit sooner.
            if (name.empty() || name.size() > static_cast<size_t>(kLongestBotName))
                Fail(file, entry, fmt::format("a name has 1 to {} bytes", kLongestBotName));
            // Without the cast, the bytes of non-ASCII letters would be negative where char is
            // signed, hence below 0x20, and a valid Turkish name would be refused as holding
            // control characters.
            if (std::any_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
                Fail(file, entry, "a name has no control characters");
            // The names are compared in lower case, so "Pip" and "pip" count as the same. The
            // later one is reported, in its own spelling.
            if (!seen.insert(Lower(name)).second)
                Fail(file, entry, fmt::format("\"{}\" is listed twice", name));
        }
        Positive(file, "", "checkMinDelay", b.checkMinDelay);
        // Equal delays are refused as well: the two must leave a span between them.
        if (!(b.checkMaxDelay > b.checkMinDelay))
            Fail(file, "", "checkMaxDelay must be above checkMinDelay");
        // The thinking delay divides by the skill.
        if (!(b.skill >= 1)) Fail(file, "", "skill must be at least 1");
        Positive(file, "", "sightRange", b.sightRange);
        Positive(file, "", "jumpHeight", b.jumpHeight);
        // Both ends are excluded: a bot needs some slope it can climb, and 90 degrees would be a
        // vertical wall.
        if (b.maxSlope <= 0 || b.maxSlope >= 90) Fail(file, "", "maxSlope must be between 0 and 90 degrees");
    }

    // The duration and the other values here are settings for matches in general; a map may bring
    // a matchDuration of its own, which Map checks separately.
    void Match() {
        const char* file = files::kMatch;
        const MatchSettings& m = c_.match;
        NotNegative(file, "", "respawnDelay", m.respawnDelay);
        NotNegative(file, "", "spawnProtection", m.spawnProtection);
        Positive(file, "", "startCountdown", m.startCountdown);
        Positive(file, "", "matchDuration", m.matchDuration);
        Positive(file, "", "killStreakWindow", m.killStreakWindow);
        Positive(file, "", "weaponRespawnTime", m.weaponRespawnTime);
        Positive(file, "", "powerUpRespawnTime", m.powerUpRespawnTime);
        NotNegative(file, "", "shakeMagnitude", m.shakeMagnitude);
        NotNegative(file, "", "shakeDuration", m.shakeDuration);
        Positive(file, "", "casualPlayerLimit", m.casualPlayerLimit);
        Positive(file, "", "rankedPlayerLimit", m.rankedPlayerLimit);
        // The size must reach the larger of the two limits: with limits of 8 and 4 players it has
        // to be at least 8. Raising either limit in the table can therefore call for raising this
        // value too.
        if (m.playerStatsSize < std::max(m.casualPlayerLimit, m.rankedPlayerLimit))
            Fail(file, "", "playerStatsSize must hold a full match");
        SoundList(file, "", "hurtSounds", m.hurtSounds);
        if (m.killData.empty()) Fail(file, "killData", "the multi-kill table is empty");
        for (size_t i = 0; i < m.killData.size(); ++i) {
            const std::string entry = fmt::format("killData[{}]", i);
            // The message of a multi-kill is a text key and not the text itself, so it must exist
            // in both languages.
            Text(file, entry, m.killData[i].message);
            NotNegative(file, entry, "bonusScore", m.killData[i].bonusScore);
        }
    }

    // Covers the rank ladder, the list of divisors and the characters a new player owns, which
    // must be positions in the character table.
    void Progress() {
        const char* file = files::kProgress;
        const ProgressSettings& p = c_.progress;
        if (p.ranks.empty()) Fail(file, "ranks", "there must be at least one rank");
        // Starts at 1 to compare each rank with the one before it, and so does nothing for an
        // empty or single-entry list. Equal values are refused too. For 100, 50, 200 the error
        // falls on ranks[1] alone, as 200 is above its neighbour 50.
        for (size_t i = 1; i < p.ranks.size(); ++i) {
            if (p.ranks[i].maxPoints <= p.ranks[i - 1].maxPoints)
                Fail(file, fmt::format("ranks[{}]", i), "maxPoints must rise from rank to rank");
        }
        if (p.placeDivisors.empty()) Fail(file, "placeDivisors", "the list is empty");
        // Zero is refused along with negative values. Each bad divisor adds an error of its own,
        // all under the same entry, with the value in the message to tell them apart.
        for (float d : p.placeDivisors) Positive(file, "placeDivisors", "a divisor", d);
        NotNegative(file, "", "rankedStake", p.rankedStake);
        for (int id : p.defaultCharacters) {
            if (id < 0 || id >= static_cast<int>(c_.characters.size()))
                Fail(file, "defaultCharacters", fmt::format("character {} is out of range", id));
        }
        if (p.defaultCharacters.empty()) Fail(file, "defaultCharacters", "the list is empty");
    }

    // One file holds two groups of settings, so the entry says which is meant. The sizes must be
    // above 0, while the three camera speeds may be 0.
    void CameraHud() {
        const char* file = files::kCameraHud;
        Positive(file, "camera", "followSize", c_.camera.followSize);
        Positive(file, "camera", "idleSize", c_.camera.idleSize);
        NotNegative(file, "camera", "followSpeedX", c_.camera.followSpeedX);
        NotNegative(file, "camera", "followSpeedY", c_.camera.followSpeedY);
        NotNegative(file, "camera", "zoomSpeed", c_.camera.zoomSpeed);
        const HudSettings& h = c_.hud;
        Text(file, "hud", h.goText);
        SoundList(file, "hud", "countdownSounds", h.countdownSounds);
        Sound(file, "hud", "killSound", h.killSound);
        Sound(file, "hud", "deathSound", h.deathSound);
        Sound(file, "hud", "tickSound", h.tickSound);
        NotNegative(file, "hud", "warningSeconds", h.warningSeconds);
        Positive(file, "hud", "emoteShowTime", h.emoteShowTime);
        Positive(file, "hud", "emoteDisplayTime", h.emoteDisplayTime);
    }

    // Checks the recipes themselves; whether the ids used elsewhere exist is checked where they
    // are used.
    void Sounds() {
        const char* file = files::kSounds;
        std::set<std::string> ids;
        for (size_t i = 0; i < c_.sounds.size(); ++i) {
            const SoundRecipe& s = c_.sounds[i];
            const std::string entry = fmt::format("sounds[{}] \"{}\"", i, s.id);
            if (s.id.empty()) Fail(file, entry, "id is empty");
            if (!ids.insert(s.id).second) Fail(file, entry, "id is used twice");
            // Other tables refer to a sound by id alone, so a recipe with a stock clip's id would
            // make that id ambiguous.
            if (engine::StockClip(s.id)) Fail(file, entry, "id hides the engine's stock sound of that name");
            if (!Contains(kWaves, s.wave)) Fail(file, entry, fmt::format("wave \"{}\" is not sine, square, triangle or noise", s.wave));
            // The start and the end of the sweep must both be above 0; a steady tone gives the
            // same value twice.
            Positive(file, entry, "startHz", s.startHz);
            Positive(file, entry, "endHz", s.endHz);
            Positive(file, entry, "seconds", s.seconds);
            if (s.seconds > 5) Fail(file, entry, "seconds must be 5 or less");
            NotNegative(file, entry, "attack", s.attack);
            if (s.volume < 0 || s.volume > 1) Fail(file, entry, "volume must be from 0 to 1");
        }
    }

    void Maps() {
        if (c_.maps.empty()) Fail(files::kMaps, "", "there must be at least one map");
        // Shared by all the Map calls below, so that an id used in two map files is noticed. The
        // error goes to the later map in the list.
        std::set<std::string> ids;
        for (size_t i = 0; i < c_.maps.size(); ++i) Map(c_.maps[i], ids);
    }

    // Errors are reported under the map's own file, taken from `source`, and not under maps.json.
    // `ids` holds the ids of the maps checked so far, and this call adds its own.
    void Map(const GameMap& m, std::set<std::string>& ids) {
        const std::string& file = m.source;
        if (!ids.insert(m.id).second) Fail(file, "", fmt::format("map id \"{}\" is used twice", m.id));
        Text(file, "", m.nameKey);
        Positive(file, "", "halfSize x", m.halfSize.x);
        Positive(file, "", "halfSize y", m.halfSize.y);
        // The duration is optional. It is checked only when the map sets one; otherwise there is
        // nothing to check here.
        if (m.matchDuration) Positive(file, "", "matchDuration", *m.matchDuration);
        // The rectangle reaches halfSize to each side of the centre, and its border counts as
        // inside. With the centre at (0, 0) and halfSize (10, 5), the point (10, -5) passes and
        // (10.5, 0) does not.
        auto inside = [&](engine::Vec2 p) {
            return std::abs(p.x - m.center.x) <= m.halfSize.x && std::abs(p.y - m.center.y) <= m.halfSize.y;
        };
        // Tests a single point and not an area, so a jump pad whose centre is inside may still
        // reach over the border by part of its size.
        auto place = [&](const std::string& entry, engine::Vec2 p) {
            if (!inside(p)) Fail(file, entry, fmt::format("({}, {}) is outside the play rectangle", p.x, p.y));
        };

        for (size_t i = 0; i < m.boxes.size(); ++i) {
            const std::string entry = fmt::format("boxes[{}]", i);
            Positive(file, entry, "size x", m.boxes[i].size.x);
            Positive(file, entry, "size y", m.boxes[i].size.y);
            if (!Contains(kGeometryTags, m.boxes[i].tag))
                Fail(file, entry, fmt::format("tag \"{}\" is not Untagged or Wall", m.boxes[i].tag));
        }
        for (size_t i = 0; i < m.edges.size(); ++i) {
            const MapEdge& e = m.edges[i];
            const std::string entry = fmt::format("edges[{}]", i);
            // The count is tested first, so front and back are read only when there are two points
            // or more. Only the ends are compared: from x 4 to x -4 passes, from -4 to 4 fails,
            // and so does a vertical edge, whose ends have the same x.
            if (e.points.size() < 2) Fail(file, entry, "an edge needs at least 2 points");
            else if (e.points.front().x <= e.points.back().x)
                Fail(file, entry, "a floor edge runs right to left, to be solid from above");
            if (!Contains(kGeometryTags, e.tag))
                Fail(file, entry, fmt::format("tag \"{}\" is not Untagged or Wall", e.tag));
        }

        if (m.spawnPoints.size() < static_cast<size_t>(kMinSpawnPoints))
            Fail(file, "spawnPoints", fmt::format("too few spawn points: {} (at least {})",
                                                  m.spawnPoints.size(), kMinSpawnPoints));
        for (size_t i = 0; i < m.spawnPoints.size(); ++i) {
            const std::string entry = fmt::format("spawnPoints[{}]", i);
            place(entry, m.spawnPoints[i]);
            // A point exactly at deadZoneY counts as in the dead zone. The height matters only on
            // maps that use the zone, so it is ignored when useDeadZone is off.
            if (m.useDeadZone && m.spawnPoints[i].y <= m.deadZoneY)
                Fail(file, entry, "is in the dead zone");
        }

        if (m.weapons.size() < static_cast<size_t>(kMinMapWeapons))
            Fail(file, "weapons", fmt::format("weapon list has {} entries (at least {}: weapon reference 5 must be valid)",
                                              m.weapons.size(), kMinMapWeapons));
        for (size_t i = 0; i < m.weapons.size(); ++i) {
            if (!c_.FindWeapon(m.weapons[i]))
                Fail(file, fmt::format("weapons[{}]", i), fmt::format("unknown weapon \"{}\"", m.weapons[i]));
        }
        // A list that is too short was reported above, but the run goes on, so both sizes are
        // tested again before indexing.
        if (c_.characters.size() > static_cast<size_t>(kRefFiveCharacter) &&
            m.weapons.size() > static_cast<size_t>(kRefFiveWeapon)) {
            const std::string& start = c_.characters[kRefFiveCharacter].startingWeapon;
            // The character at kRefFiveCharacter gets reference 5 when it spawns, so that place in
            // every map's list must hold its own starting weapon. An empty starting weapon is
            // skipped here because Characters already reports it, once and not again for each map.
            if (!start.empty() && m.weapons[kRefFiveWeapon] != start)
                Fail(file, fmt::format("weapons[{}]", kRefFiveWeapon),
                     fmt::format("must be \"{}\", the starting weapon of character {}", start, kRefFiveCharacter));
        }
        if (m.powerUps.empty()) Fail(file, "powerUps", "the list is empty");
        for (size_t i = 0; i < m.powerUps.size(); ++i) {
            if (!c_.FindPowerUp(m.powerUps[i]))
                Fail(file, fmt::format("powerUps[{}]", i), fmt::format("unknown power-up \"{}\"", m.powerUps[i]));
        }
        // Both kinds of point share one check. Each passes the size of its own list on this map,
        // since onlySpawnThisHere is an index into that list and not into the global table.
        ItemPoints(file, "weaponSpawnPoints", m.weaponSpawnPoints, m.weapons.size(), place);
        ItemPoints(file, "powerUpSpawnPoints", m.powerUpSpawnPoints, m.powerUps.size(), place);

        for (size_t i = 0; i < m.jumpPads.size(); ++i) {
            const JumpPadData& pad = m.jumpPads[i];
            const std::string entry = fmt::format("jumpPads[{}]", i);
            place(entry, pad.position);
            Positive(file, entry, "size x", pad.size.x);
            Positive(file, entry, "size y", pad.size.y);
            Positive(file, entry, "launchSpeed", pad.launchSpeed);
            Sound(file, entry, "jumpSound", pad.jumpSound);
        }
        // Acid is optional, and a map without it has nothing to check. Size and scale must both be
        // above 0 in each direction, or the acid would have no area.
        if (m.acid) {
            Positive(file, "acid", "size x", m.acid->size.x);
            Positive(file, "acid", "size y", m.acid->size.y);
            Positive(file, "acid", "scale x", m.acid->scale.x);
            Positive(file, "acid", "scale y", m.acid->scale.y);
        }
    }

    // A template because the `place` lambda of Map has a type that cannot be named here. Passing
    // it in keeps the rectangle test and its message in one place.
    template <typename Place>
    void ItemPoints(const std::string& file, const char* key, const std::vector<ItemSpawnPoint>& points,
                    size_t listSize, Place& place) {
        if (points.empty()) Fail(file, key, "there must be at least one point");
        for (size_t i = 0; i < points.size(); ++i) {
            const std::string entry = fmt::format("{}[{}]", key, i);
            place(entry, points[i].point);
            // May be unset, and then there is nothing to test. When set it must be a valid index:
            // with 6 weapons on the map 0 to 5 pass, and 6 is refused as one past the end.
            const auto& only = points[i].onlySpawnThisHere;
            if (only && (*only < 0 || *only >= static_cast<int>(listSize)))
                Fail(file, entry, fmt::format("onlySpawnThisHere {} is out of range (the map lists {})",
                                              *only, listSize));
        }
    }

    // Checks the text tables themselves, first for the required keys and then against each other.
    // A required key that is absent from one language only gives two errors for that file, one
    // from each part.
    void Texts() {
        for (std::string_view key : RequiredTextKeys()) {
            // The pairs hold pointers, so going over the two languages does not copy the tables.
            for (auto [file, table] : {std::pair{files::kEnglish, &texts_.english},
                                       std::pair{files::kTurkish, &texts_.turkish}}) {
                if (!table->contains(std::string(key)))
                    Fail(file, std::string(key), "required text is missing");
            }
        }
        // Every text exists in both languages.
        for (auto [file, table, other, otherFile] :
             {std::tuple{files::kTurkish, &texts_.turkish, &texts_.english, files::kEnglish},
              std::tuple{files::kEnglish, &texts_.english, &texts_.turkish, files::kTurkish}}) {
            // Collects the keys that `other` has and `table` lacks; the errors then go to the file
            // that lacks them. The two rounds swap the roles, so a gap on either side is found.
            std::vector<std::string> missing;
            for (const auto& [key, text] : *other) {
                if (!table->contains(key)) missing.push_back(key);
            }
            // Sorted so that the report has the same order each time, whatever order the text
            // table hands out its keys in.
            std::sort(missing.begin(), missing.end());
            for (const std::string& key : missing)
                Fail(file, key, fmt::format("text is missing ({} has it)", otherFile));
        }
    }

    // Both inputs are held by reference and not copied, so they have to outlive the Checker;
    // ValidateContent uses it within a single statement.
    const Content& c_;
    const TextTables& texts_;
    // Holds the recipe ids alone; the engine's stock clips are asked for at each lookup in
    // KnownSound.
    std::set<std::string> sounds_;
    std::vector<ContentError> errors_;
};

}  // namespace

// The content is valid exactly when the returned list is empty. The inputs are only read, so the
// same content can be validated again, each time with a new Checker.
std::vector<ContentError> ValidateContent(const Content& content, const TextTables& texts) {
    return Checker(content, texts).Run();
}

}  // namespace VlmTorvan
