/*
 * Checks the settings file from two sides: through a World or a store that writes it and a second
 * one that reads it back, and directly through Parse and Serialize. The first group works in a
 * temporary folder and covers restart, type mismatches and a save that fails and is retried. The
 * second feeds the parser damaged and extreme input.
 */
#include "engine/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using testing::TempFolder;

class Settings : public ::testing::Test {
  protected:
    // Opening a second World on the same folder stands for a restart; the folder and the clock
    // belong to the fixture and outlast both.
    std::unique_ptr<World> Open() {
        return std::make_unique<World>(WorldOptions{.clock = &clock, .dataFolder = folder.path()});
    }
    std::filesystem::path file() const { return folder.path() / "settings.txt"; }

    TempFolder folder;
    ManualClock clock;
};

TEST_F(Settings, SurviveARestart) {
    // Holds the characters that the line format has to escape, plus multi-byte UTF-8 letters.
    const std::string odd = "tab\there\nnew line \\ back \xC3\xA7\xC4\xB1";
    {
        auto app = Open();
        SettingsStore& s = app->settings();
        s.SetString("user", odd);
        s.SetString("key\twith\ttabs", "v");
        s.SetInt("settingsQuality", -3);
        s.SetFloat("settingsVolumeValue", 0.1f);
        s.SetInt("gone", 1);
        s.DeleteKey("gone");
        app->Tick();  // a changed setting is written at the end of the frame
        EXPECT_TRUE(std::filesystem::exists(file()));
        EXPECT_FALSE(s.isDirty());
        s.SetInt("settingsAudio", 1);  // written on shutdown
    }
    auto app = Open();
    const SettingsStore& s = app->settings();
    EXPECT_EQ(s.GetString("user"), odd);
    EXPECT_EQ(s.GetString("key\twith\ttabs"), "v");
    EXPECT_EQ(s.GetInt("settingsQuality"), -3);
    // Exact equality is meant, since floats are written in a form that reads back to the same
    // value.
    EXPECT_EQ(s.GetFloat("settingsVolumeValue"), 0.1f);
    EXPECT_EQ(s.GetInt("settingsAudio"), 1);
    EXPECT_FALSE(s.HasKey("gone"));
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));

    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600) << "may hold a remembered login";
}

TEST_F(Settings, MissingKeysAndOtherTypesAnswerTheDefault) {
    SettingsStore s({}, Log());
    s.SetInt("n", 5);
    EXPECT_EQ(s.GetInt("n"), 5);
    // The stored int 5 is not converted; another type counts as missing.
    EXPECT_EQ(s.GetFloat("n", 2.5f), 2.5f);
    EXPECT_EQ(s.GetString("n", "x"), "x");
    EXPECT_EQ(s.GetInt("missing", 7), 7);
    s.SetString("n", "now text");
    EXPECT_EQ(s.GetInt("n", -1), -1);
    s.DeleteAll();
    EXPECT_FALSE(s.HasKey("n"));
    EXPECT_TRUE(s.Save()) << "no file: memory only";
}

TEST_F(Settings, UnwritableFileKeepsTheValuesAndRetries) {
    std::vector<std::string> lines;
    Log log;
    log.SetSink([&](LogLevel, std::string_view text) { lines.emplace_back(text); });
    // The temporary file can still be written beside the folder, but renaming it over a folder
    // fails.
    std::filesystem::create_directories(file());  // a folder where the file should be
    SettingsStore s(file(), log);
    s.SetInt("k", 1);
    EXPECT_FALSE(s.Save());
    EXPECT_TRUE(s.isDirty());
    EXPECT_EQ(s.GetInt("k"), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::HasSubstr("Could not save the settings"));

    std::filesystem::remove(file());
    // No setter is called in between: the failed save left the store dirty, so this one writes.
    EXPECT_TRUE(s.Save());
    SettingsStore reread(file(), log);
    EXPECT_EQ(reread.GetInt("k"), 1);
}

TEST(SettingsFormat, DamagedLinesAreSkipped) {
    struct Case {
        std::string text;
        int bad;
        size_t kept;
    };
    // The line with a byte order mark and a carriage return passes only if both are dropped before
    // the fields are read, as the type must be exactly "i" and the number must fill its field. The
    // last text is given a length because a zero byte would otherwise end it.
    const Case cases[] = {
        {"", 0, 0},
        {"s\tk\tv\n", 0, 1},
        {"s\tk\tv", 0, 1},  // no final line feed
        {"\xEF\xBB\xBFi\tk\t5\r\n", 0, 1},
        {"garbage\n", 1, 0},
        {"s\tonly key\n", 1, 0},
        {"i\tk\tabc\n", 1, 0},
        {"i\tk\t99999999999\n", 1, 0},  // out of range
        {"i\tk\t5x\n", 1, 0},
        {"f\tk\t\n", 1, 0},
        {"q\tk\tv\n", 1, 0},
        {"f\tk\tnan\nf\tj\t1e5\n", 0, 2},
        {"s\tk\ta\ts\tk\tb\n", 0, 1},  // tabs after the second belong to the value
        {std::string("s\tk\0x\tv\n", 8), 0, 1},
    };
    for (const auto& c : cases) {
        SettingsStore::Map map;
        EXPECT_EQ(SettingsStore::Parse(c.text, map), c.bad) << c.text;
        EXPECT_EQ(map.size(), c.kept) << c.text;
    }
}

TEST(SettingsFormat, SerializeReadsBack) {
    // The first value has a backslash followed by the letter t, which must not come back as a tab.
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would give a wider type.
    SettingsStore::Map map{{"a", std::string("x\\ty\r\n")},
                           {"", std::string("")},
                           {"i", -2147483647 - 1},
                           {"f", 3.4028235e38f},
                           {"g", 1.17549435e-38f}};
    SettingsStore::Map back;
    EXPECT_EQ(SettingsStore::Parse(SettingsStore::Serialize(map), back), 0);
    EXPECT_EQ(back, map);
}

}  // namespace
}  // namespace engine
