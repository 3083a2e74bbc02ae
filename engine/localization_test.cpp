/*
 * Checks lookup with its fallbacks, the stored language, the line format and the reporting of
 * files that cannot be read. Tables come from the test data folder or from inline text.
 */
#include "engine/localization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/test_fixture.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using testing::TempFolder;

class Texts : public ::testing::Test {
  protected:
    Texts() { texts.LoadFolder(ENGINE_TESTDATA); }
    // Members are built in this order: settings takes the log, and texts takes both.
    Log log;
    SettingsStore settings{{}, log};
    Localization texts{&settings, log};
};

TEST_F(Texts, LookupFollowsTheLanguage) {
    EXPECT_THAT(texts.languages(), ElementsAre("English", "Turkish"));
    EXPECT_EQ(texts.language(), "English");
    EXPECT_EQ(texts.Get("ConnectingTrans"), "Connecting...");
    EXPECT_EQ(texts.Get("TwoLines"), "First\nSecond");

    texts.SetLanguage("Turkish");
    EXPECT_EQ(texts.Get("ConnectingTrans"), "Bağlanıyor...");
    EXPECT_EQ(texts.Get("PurchaseSuccess"), "Satın alma başarılı");
    EXPECT_EQ(texts.Get("OnlyEnglish"), "Only in English") << "falls back to English";
    EXPECT_FALSE(texts.Has("OnlyEnglish"));
    EXPECT_EQ(texts.Get("NoSuchKey"), "NoSuchKey") << "then to the key";
    EXPECT_EQ(settings.GetString("language"), "Turkish");

    texts.SetLanguage("");
    EXPECT_EQ(texts.language(), "English");
}

TEST(TextsSetting, LanguageIsRememberedAcrossARestart) {
    TempFolder folder;
    ManualClock clock;
    {
        // The inner scope destroys the first World, so the second one can learn the language only
        // from the folder.
        World app({&clock, folder.path()});
        app.localization().SetLanguage("Turkish");
    }
    World app({&clock, folder.path()});
    // The language was restored before any table was loaded; lookups work once the table arrives.
    app.localization().LoadFolder(ENGINE_TESTDATA);
    EXPECT_EQ(app.localization().language(), "Turkish");
    EXPECT_EQ(app.localization().Get("ConnectingTrans"), "Bağlanıyor...");
}

TEST(TextsFormat, BadLinesAreCountedAndSkipped) {
    Localization::Table table;
    // "no tab" and the line with an empty key count as bad; the comment and the empty line are
    // skipped without counting.
    int bad = Localization::Parse("ok\tyes\nno tab\n\tno key\n# note\n\nlast\tone", table);
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table["last"], "one");
}

TEST(TextsFiles, MissingFilesAreReported) {
    std::vector<std::string> lines;
    Log log;
    log.SetSink([&](LogLevel, std::string_view text) { lines.emplace_back(text); });
    Localization texts(nullptr, log);
    EXPECT_FALSE(texts.LoadFile("English", "/nonexistent/English.txt"));
    EXPECT_EQ(texts.LoadFolder("/nonexistent"), 0);
    // One line comes from the failed LoadFile and one from the failed LoadFolder.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(texts.Get("Any"), "Any");
}

}  // namespace
}  // namespace engine
