// The shipped content and the loader's and validator's rules, each shown by a copy of the
// shipped content broken in one place.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/test_fixture.h"
#include "game/content_loader.h"
#include "game/content_validator.h"

namespace VlmTorvan {
namespace {

using nlohmann::json;

// FindContentFolder's fallback is compared with this path as text, so both have to spell the
// folder the same way; two spellings of one folder compare unequal.
const std::filesystem::path kShipped = VLMTORVAN_SOURCE_DATA;

// Binary mode keeps the bytes as they are on disk, so DropText and the garbage tests work on what
// the loader itself would read.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of the statement. The text is therefore on disk
// before the caller goes on to load the folder, and trunc leaves nothing of a longer old file
// behind.
void Spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A copy of the shipped content in a fresh folder, removed afterwards.
class ContentCopy {
  public:
    // The copy has to be recursive because the map files sit in the maps/ subfolder. The folder
    // member is already built when this body runs, so its path exists as the target.
    ContentCopy() {
        std::filesystem::copy(kShipped, folder_.path(), std::filesystem::copy_options::recursive);
    }
    const std::filesystem::path& path() const { return folder_.path(); }

    // Parses the whole file, lets `change` alter it in memory and writes it back. Object keys come
    // out sorted, but arrays keep their order, and the expected entries such as "characters[2]"
    // depend on that. The parse is strict and throws on a file that is not plain JSON, comments
    // included. The method is const because what changes is the file on disk, not the object.
    void Edit(const std::string& file, const std::function<void(json&)>& change) const {
        json doc = json::parse(Slurp(path() / file));
        change(doc);
        Spit(path() / file, doc.dump(2));
    }

  private:
    engine::testing::TempFolder folder_;
};

// Made for failure messages: with an empty list it says so in words, so that a load that passed
// when it should have failed does not print a blank.
std::string Describe(const std::vector<ContentError>& errors) {
    std::string out;
    for (const ContentError& e : errors) out += "  " + e.ToString() + "\n";
    return out.empty() ? "  (no errors)\n" : out;
}

// The counts that later lines index by are asserted rather than expected: with fewer than three
// maps, maps[2] would read past the end. Changing the shipped tables on purpose means changing the
// numbers here too.
TEST(ShippedContent, LoadsAndValidates) {
    ContentLoad load = LoadContent(kShipped);
    ASSERT_TRUE(load.ok()) << Describe(load.errors);
    const Content& c = load.content;
    EXPECT_EQ(c.characters.size(), 5u);
    EXPECT_GE(c.weapons.size(), 6u);
    EXPECT_EQ(c.powerUps.size(), 3u);
    EXPECT_GE(c.emotes.size(), 3u);
    EXPECT_GE(c.bots.names.size(), 12u);
    EXPECT_FALSE(c.match.killData.empty());
    ASSERT_EQ(c.maps.size(), 3u);

    // Three of each cosmetic the figures show.
    for (ItemType type : {ItemType::Knife, ItemType::Helmet, ItemType::Cape}) {
        // Exactly three, not at least three: a fourth knife in items.json fails this test as
        // surely as a missing one.
        EXPECT_EQ(std::count_if(c.items.begin(), c.items.end(),
                                [type](const GameItems& i) { return i.type == type; }), 3)
            << "item type " << static_cast<int>(type);
    }
    // Characters 0-2 are owned at registration, 3 and 4 are sold.
    EXPECT_EQ(c.progress.defaultCharacters, (std::vector<int>{0, 1, 2}));
    // Looks for a shop offer for each character that is not a default one. An offer counts when
    // isCharacter is set, because charId means nothing in an offer that sells an item.
    for (int sold : {3, 4}) {
        EXPECT_TRUE(std::any_of(c.shop.begin(), c.shop.end(), [sold](const ShopOffer& o) {
            return o.isCharacter && o.charId == sold;
        })) << "character " << sold;
    }
    // The kinds of map: flat with platforms, jump pads and gaps, rising acid.
    EXPECT_FALSE(c.maps[0].useDeadZone);
    EXPECT_FALSE(c.maps[1].jumpPads.empty());
    EXPECT_TRUE(c.maps[1].useDeadZone);
    EXPECT_TRUE(c.maps[2].acid.has_value());
    // Part defaults where the tables keep them.
    EXPECT_EQ(c.match.matchDuration, 120);
    EXPECT_EQ(c.match.respawnDelay, 5);
    EXPECT_FLOAT_EQ(c.match.weaponRespawnTime, 10);
    EXPECT_FLOAT_EQ(c.match.powerUpRespawnTime, 6);
    // The acid's third stage starts at 150 s: the acid map's match lasts longer.
    EXPECT_GT(c.maps[2].matchDuration.value_or(0), 150);
}

// Compares the key sets in both directions at once, so a key present in one language alone fails
// whichever side it is on. The load is not required to be ok first, as the comparison needs
// nothing but the two text tables.
TEST(ShippedContent, EveryTextExistsInBothLanguages) {
    ContentLoad load = LoadContent(kShipped);
    std::set<std::string> english, turkish;
    for (const auto& [key, text] : load.texts.english) english.insert(key);
    for (const auto& [key, text] : load.texts.turkish) turkish.insert(key);
    EXPECT_EQ(english, turkish);
    for (std::string_view key : RequiredTextKeys()) EXPECT_TRUE(english.contains(std::string(key))) << key;
    for (const auto& [key, text] : load.texts.turkish) EXPECT_FALSE(text.empty()) << key;
}

// A reference of 0 or more is an index into the map's weapon list, and a negative one is the
// complement of a character index, standing for that character's starting weapon: ~0 is -1 and ~4
// is -5. The results are compared as pointers, so both ways must lead to the same Weapon object,
// not to an equal copy.
TEST(ShippedContent, WeaponReferencesResolveOnEveryMap) {
    ContentLoad load = LoadContent(kShipped);
    ASSERT_TRUE(load.ok()) << Describe(load.errors);
    const Content& c = load.content;
    for (const GameMap& map : c.maps) {
        EXPECT_EQ(c.ResolveWeaponRef(map, 0), c.FindWeapon(map.weapons[0])) << map.id;
        // Character 4 is given reference 5 at spawn: the same weapon as its own.
        EXPECT_EQ(c.ResolveWeaponRef(map, 5), c.ResolveWeaponRef(map, ~4)) << map.id;
        // Here the index is 0, so the reference is -1. The expected weapon is the startingWeapon
        // in characters.json and must not vary with the map.
        EXPECT_EQ(c.ResolveWeaponRef(map, ~0), c.FindWeapon("pistol")) << map.id;
        EXPECT_EQ(c.ResolveWeaponRef(map, ~1), c.FindWeapon("shotgun")) << map.id;
        // The first bad value on each side is one past the end: with 6 weapons that is 6, and with
        // 5 characters it is ~5, or -6. The two int limits show that taking the complement or
        // comparing sizes does not wrap round into a valid index.
        for (int bad : {static_cast<int>(map.weapons.size()), ~static_cast<int>(c.characters.size()),
                        std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
            EXPECT_EQ(c.ResolveWeaponRef(map, bad), nullptr) << map.id << " ref " << bad;
    }
}

// Pins the defaults of fields through entries whose tables omit them. Writing one of these fields
// into the pistol's table makes the test check the table instead of the default, so another entry
// would then have to stand in.
TEST(ShippedContent, DefaultsApplyToFieldsLeftOut) {
    ContentLoad load = LoadContent(kShipped);
    ASSERT_TRUE(load.ok()) << Describe(load.errors);
    const Weapon* pistol = load.content.FindWeapon("pistol");
    ASSERT_NE(pistol, nullptr);
    // The pistol's table leaves these out.
    EXPECT_EQ(pistol->projectilesPerShot, 1);
    EXPECT_FLOAT_EQ(pistol->projectileSpeed, 36);
    EXPECT_FLOAT_EQ(pistol->viewDistance, 3);
    EXPECT_FLOAT_EQ(pistol->recoil, 0.1f);
    EXPECT_TRUE(load.content.match.killData[1].notify);  // the table leaves it out: on
}

// One row of the table below. `file` must equal the reported file, while `entry` and `rule` are
// searched for inside the reported texts, so a row can quote the part of a message that matters
// and leave out the rest.
struct BrokenCase {
    const char* name;
    std::function<void(const ContentCopy&)> breakIt;
    const char* file;
    const char* entry;  // a part of the reported entry
    const char* rule;   // a part of the reported rule
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter; without
// it a failure would show the struct's raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenContent : public ::testing::TestWithParam<BrokenCase> {};

// One matching error is enough, since a single break can rightly cause several. Dropping
// WeaponSniper from Turkish.txt, for example, is reported under weapons.json, whose entry uses the
// key, and again under Turkish.txt, because English.txt still has it. On failure the whole list is
// printed.
TEST_P(BrokenContent, IsRefusedNamingFileEntryAndRule) {
    const BrokenCase& c = GetParam();
    ContentCopy copy;
    c.breakIt(copy);
    ContentLoad load = LoadContent(copy.path());
    ASSERT_FALSE(load.ok()) << c.name;
    const bool found = std::any_of(load.errors.begin(), load.errors.end(), [&](const ContentError& e) {
        return e.file == c.file && e.entry.find(c.entry) != std::string::npos &&
               e.rule.find(c.rule) != std::string::npos;
    });
    EXPECT_TRUE(found) << "expected " << c.file << ": " << c.entry << ": " << c.rule << "\ngot\n"
                       << Describe(load.errors);
}

// Returns a step to run later. The captures are copies because the table is filled before the
// tests start, when `file` and `change` of this call are long gone.
auto EditJson(std::string file, std::function<void(json&)> change) {
    return [file, change](const ContentCopy& copy) { copy.Edit(file, change); };
}

// Rewrites the text table without the line of one key. The tab is part of the comparison, so
// dropping "GoldYok" leaves a longer key that starts with the same letters in place.
auto DropText(std::string file, std::string key) {
    return [file, key](const ContentCopy& copy) {
        std::istringstream in(Slurp(copy.path() / file));
        std::string out, line;
        while (std::getline(in, line)) {
            if (!line.starts_with(key + "\t")) out += line + "\n";
        }
        Spit(copy.path() / file, out);
    };
}

// The indexes count on the order and size of the shipped tables: weapons 0, 3 and 5 must be the
// pistol, the sniper and the slowgun. The three erase(11) calls each remove what has moved into
// place 11, so they leave 11 names only from a list of 14; in the same way erase(5) leaves 5
// weapons from a list of 6. The name "pip" must already stand before place 3, as the later of two
// equal names is the one reported.
const BrokenCase kBrokenCases[] = {
    {"CharIdIsNotItsIndex", EditJson("characters.json", [](json& d) { d[2]["charId"] = 3; }),
     "characters.json", "characters[2]", "charId 3 must equal its index 2"},
    {"EmptySoundList", EditJson("characters.json", [](json& d) { d[1]["footstepSFX"] = json::array(); }),
     "characters.json", "characters[1]", "sound list footstepSFX is empty"},
    {"UnknownSound", EditJson("weapons.json", [](json& d) { d[0]["shootSounds"] = {"kaboom"}; }),
     "weapons.json", "\"pistol\"", "unknown sound \"kaboom\""},
    {"UnknownStartingWeapon", EditJson("characters.json", [](json& d) { d[0]["startingWeapon"] = "bow"; }),
     "characters.json", "characters[0]", "unknown weapon \"bow\""},
    {"TooFewSpawnPoints",
     EditJson("maps/meadow.json", [](json& d) { d["spawnPoints"].erase(d["spawnPoints"].begin() + 9, d["spawnPoints"].end()); }),
     "maps/meadow.json", "spawnPoints", "too few spawn points: 9 (at least 10)"},
    {"UnknownWeaponInMapList", EditJson("maps/skyhop.json", [](json& d) { d["weapons"][1] = "laser"; }),
     "maps/skyhop.json", "weapons[1]", "unknown weapon \"laser\""},
    {"MapWeaponListShorterThanSix", EditJson("maps/acidworks.json", [](json& d) { d["weapons"].erase(5); }),
     "maps/acidworks.json", "weapons", "weapon list has 5 entries (at least 6"},
    {"WeaponFiveIsNotCharacterFoursWeapon", EditJson("maps/skyhop.json", [](json& d) { d["weapons"][5] = "pistol"; }),
     "maps/skyhop.json", "weapons[5]", "the starting weapon of character 4"},
    {"OnlySpawnThisHereOutOfRange",
     EditJson("maps/meadow.json", [](json& d) { d["weaponSpawnPoints"][0]["onlySpawnThisHere"] = 6; }),
     "maps/meadow.json", "weaponSpawnPoints[0]", "onlySpawnThisHere 6 is out of range"},
    {"ShopCharacterOutOfRange", EditJson("shop.json", [](json& d) { d[1]["charId"] = 5; }),
     "shop.json", "offers[1]", "charId 5 is out of range"},
    {"DefaultCharacterOutOfRange", EditJson("progress.json", [](json& d) { d["defaultCharacters"] = {0, 7}; }),
     "progress.json", "defaultCharacters", "character 7 is out of range"},
    {"TextMissingInTurkish", DropText("Turkish.txt", "WeaponSniper"),
     "weapons.json", "\"sniper\"", "text \"WeaponSniper\" is missing in Turkish.txt"},
    {"TextOnlyInEnglish", [](const ContentCopy& c) {
         // Appends to English.txt alone. The error is expected under Turkish.txt, the file that
         // lacks the key, not under the one that was edited.
         std::ofstream(c.path() / "English.txt", std::ios::app) << "ExtraLabel\tOnly here\n";
     },
     "Turkish.txt", "ExtraLabel", "text is missing (English.txt has it)"},
    {"RequiredTextMissing", DropText("English.txt", "GoldYok"), "English.txt", "GoldYok",
     "required text is missing"},
    {"ItemIdZero", EditJson("items.json", [](json& d) { d[4]["itemID"] = 0; }),
     "items.json", "items[4]", "itemID 0 must be above 0"},
    {"ItemTypeOutOfRange", EditJson("items.json", [](json& d) { d[0]["type"] = 8; }),
     "items.json", "items[0]", "type 8 is out of range"},
    {"ZeroFireRate", EditJson("weapons.json", [](json& d) { d[3]["fireRate"] = 0; }),
     "weapons.json", "\"sniper\"", "fireRate must be above 0"},
    {"ZeroMaxHealth", EditJson("characters.json", [](json& d) { d[3]["maxHealth"] = 0; }),
     "characters.json", "characters[3]", "maxHealth must be above 0"},
    {"EmptyKillTable", EditJson("match.json", [](json& d) { d["killData"] = json::array(); }),
     "match.json", "killData", "the multi-kill table is empty"},
    {"TooFewBotNames", EditJson("bots.json", [](json& d) { d["names"].erase(11); d["names"].erase(11); d["names"].erase(11); }),
     "bots.json", "names", "too few bot names: 11"},
    {"DuplicateBotName", EditJson("bots.json", [](json& d) { d["names"][3] = "pip"; }),
     "bots.json", "names[3]", "\"pip\" is listed twice"},
    {"BotSkillZero", EditJson("bots.json", [](json& d) { d["skill"] = 0; }),
     "bots.json", "", "skill must be at least 1"},
    {"SpawnPointOutsideMap", EditJson("maps/meadow.json", [](json& d) { d["spawnPoints"][0] = {-40, 1}; }),
     "maps/meadow.json", "spawnPoints[0]", "outside the play rectangle"},
    {"FloorEdgeRunsLeftToRight", EditJson("maps/skyhop.json", [](json& d) { d["edges"][0]["points"] = {{-4, 13.5}, {4, 13.5}}; }),
     "maps/skyhop.json", "edges[0]", "runs right to left"},
    {"DeceleratingShotThatReverses",
     EditJson("weapons.json", [](json& d) { d[5]["projectile"]["stopAtZero"] = false; d[5]["projectileLifetime"] = 0; }),
     "weapons.json", "\"slowgun\"", "needs stopAtZero or a projectileLifetime"},
    {"MissingFile", [](const ContentCopy& c) { std::filesystem::remove(c.path() / "powerups.json"); },
     "powerups.json", "", "file is missing"},
    {"NotJson", [](const ContentCopy& c) { Spit(c.path() / "emotes.json", "[{\"id\": \"laugh\","); },
     "emotes.json", "", "not valid JSON"},
    {"WrongType", EditJson("characters.json", [](json& d) { d[0]["maxHealth"] = "lots"; }),
     "characters.json", "characters[0]", "field \"maxHealth\" must be a whole number"},
    {"UnknownField", EditJson("weapons.json", [](json& d) { d[1]["firerate"] = 5; }),
     "weapons.json", "weapons[1]", "unknown field \"firerate\""},
    {"MissingRequiredField", EditJson("powerups.json", [](json& d) { d[0].erase("icon"); }),
     "powerups.json", "powerUps[0]", "missing field \"icon\""},
    {"MapFileOutsideMapsFolder", EditJson("maps.json", [](json& d) { d[0] = "../characters.json"; }),
     "maps.json", "maps[0]", "plain name of a file in maps/"},
};

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, BrokenContent, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Garbage in any one table: the load fails with that file named, and nothing crashes.
TEST(BrokenContentBytes, AnyTableCanHoldGarbage) {
    // Filled by `reader` with each file the loader asks for. After the first good load it
    // therefore holds the names and texts of the whole content, and a new table or map joins this
    // test without being listed here.
    std::map<std::string, std::string> shipped;
    auto reader = [&shipped](const std::string& file, std::string& error) -> std::optional<std::string> {
        if (!shipped.contains(file)) {
            auto text = LoadContentFile(kShipped, file, error);
            if (!text) return text;
            shipped[file] = *text;
        }
        return shipped[file];
    };
    // Does two jobs: it proves the untouched content loads through a reader, and it fills
    // `shipped` for the loop below.
    ASSERT_TRUE(LoadContent(reader).ok());

    // The seed is fixed, so a failing round comes back with the same bytes on the next run.
    std::mt19937 random(2027);
    // The whole list is tried on every file, JSON and text table alike, so a new string belongs
    // here only if all of them must refuse it. Some of these are well-formed but too much for the
    // reader: brackets nested 5000 deep, numbers beyond a double or a 64-bit integer, and
    // -2147483649, one below the smallest 32-bit int.
    const std::vector<std::string> garbage = {
        "", "\xff\xfe\x00", "[", "{\"a\":", std::string(5000, '['), "[1e400]",
        "[{\"charId\": 99999999999999999999}]", "{\"names\": [1, null, true]}", "null",
        "[{\"itemID\": -2147483649}]", "\tno tab key\n\n\t\n"};
    // Goes over a copy because `reader` may add to `shipped` during these loads, for instance when
    // a damaged maps.json names some other file that exists.
    for (const auto& [file, text] : std::map<std::string, std::string>(shipped)) {
        // Swaps in `bad` for one file and serves the others from the cache, so errors under `file`
        // come from this damage.
        auto loadWith = [&](const std::string& bad) {
            return LoadContent([&](const std::string& name, std::string& error) -> std::optional<std::string> {
                if (name == file) return bad;
                return reader(name, error);
            });
        };
        std::vector<std::string> cases = garbage;
        // A third of a JSON table leaves its outer bracket open, and a third of a text table lacks
        // keys that the other language still has, so both kinds must be refused.
        cases.push_back(text.substr(0, text.size() / 3));  // cut short
        for (const std::string& bad : cases) {
            ContentLoad load = loadWith(bad);
            // Errors under other files are accepted too; what counts is that the damaged file is
            // among those named.
            EXPECT_TRUE(std::any_of(load.errors.begin(), load.errors.end(),
                                    [&](const ContentError& e) { return e.file == file; }))
                << file << " holding " << bad.substr(0, 40) << "\n" << Describe(load.errors);
        }
        // Bytes flipped anywhere: refused or, where the flip lands in a comment, still valid.
        for (int round = 0; round < 20; ++round) {
            std::string flipped = text;
            // Up to eight bytes change: a place can be drawn twice, and a new byte can equal the
            // old one. The text must not be empty, as the remainder is taken by its size.
            for (int i = 0; i < 8; ++i) flipped[random() % flipped.size()] = static_cast<char>(random());
            ContentLoad load = loadWith(flipped);
            EXPECT_EQ(load.ok(), load.errors.empty());
        }
    }
}

// A given flag comes back unchanged even though that folder holds no tables, so a mistyped flag
// shows up as load errors instead of being replaced silently by another folder.
TEST(ContentFolder, FlagWinsAndTheSourcesAreTheFallback) {
    EXPECT_EQ(FindContentFolder("/some/where", "/tmp"), "/some/where");
    EXPECT_EQ(FindContentFolder("", "/nonexistent-program-dir"), kShipped);
}

// The first error must be the one from reading. With no characters the validator's own rule on an
// empty table could apply as well, and it must not come ahead of the real cause.
TEST(ContentFolder, AMissingFolderIsRefusedWithoutAHalfLoad) {
    ContentLoad load = LoadContent("/nonexistent-content-folder");
    EXPECT_FALSE(load.ok());
    EXPECT_TRUE(load.content.characters.empty());
    EXPECT_EQ(load.errors.front().rule, "file is missing");
}

}  // namespace
}  // namespace VlmTorvan
