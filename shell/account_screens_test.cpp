// The login scene and the menus without a service: the handshake wait, the checks made before
// any request, and what the menu, settings, characters and shop show for a given account.
#include "shell/account_screens.h"

#include <gtest/gtest.h>

#include "engine/render/ui_figure.h"
#include "engine/test_fixture.h"
#include "engine/ui/ui_system.h"
#include "game/content_loader.h"
#include "game/game_context.h"
#include "shell/account_session.h"
#include "shell/localized_text.h"
#include "shell/login_scene.h"
#include "shell/main_menu.h"
#include "shell/settings_page.h"

namespace VlmTorvan {
namespace {

// Runs the real screens on real content with no service behind them. A test calls Build first,
// since LogIn and the tests use the pointers it puts into screens_.
class Screens : public engine::testing::WorldTest {
  protected:
    // Not part of the fixture's set-up, so that a test can change stored settings first, as
    // StoredQuality does.
    void Build() {
        ContentLoad load = LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
        ASSERT_TRUE(load.ok());
        world().localization().LoadFolder(VLMTORVAN_SOURCE_DATA);
        world().Service<GameContext>().SetContent(std::make_shared<const Content>(std::move(load.content)));
        // A service that is never reached: nothing here may need it.
        Velmora::VelmoraSettings settings;
        settings.appId = "vlmtorvan";
        settings.appSecret = "secret";
        settings.serverUrl = "http://127.0.0.1:9/";
        // Automatic connecting is off, so that isDownloading in the tests below answers for their
        // own clicks.
        settings.autoConnect = false;
        settings.autoPingInterval = 0;
        session().Start(settings);
        // The scene keeps this address and fills it on loading, so registration must come before
        // LoadScene. The empty options leave the handshake timeout at its default of 20.
        RegisterAccountScreens(world(), {}, &screens_);
        world().scenes().LoadScene(kLoginScene);
        Steps(3);
    }
    AccountSession& session() { return world().Service<AccountSession>(); }
    engine::UISystem& ui() { return world().Service<engine::UISystem>(); }
    std::string Text(std::string_view key) { return world().localization().Get(key); }
    // A missing label gives a marker text with its path, which shows up in the failure message. It
    // also keeps an absent label from passing a comparison with "".
    std::string Shown(const char* path) {
        auto* label = ui().Find<engine::UIText>(path);
        return label ? label->text : "<missing " + std::string(path) + ">";
    }
    // Logs in a local account as the service would have answered it.
    std::shared_ptr<VelmoraUser> LogIn(const std::function<void(VelmoraUser&)>& set = {}) {
        // set runs before the user is authenticated and handed to the session, so the menu first
        // sees the finished account. The same object is returned, and a test can change it later
        // to see the screens follow.
        auto user = std::make_shared<VelmoraUser>();
        user->FromHashtable({{"Id", 42}, {"Username", "mira"}, {"Email", "mira@example.com"}, {"GUID", "token-xyz"}});
        if (set) set(*user);
        user->setAuthenticated(true);
        session().manager().SetLocalUser(user);
        // Calls the login screen's own handler with a success, in place of an answer from the
        // service.
        screens_.login->OnUserLogin(true, "");
        Steps(3);
        return user;
    }
    AccountScreens screens_;
};

TEST_F(Screens, TheHandshakeWaitIsTimedNotCountedInFrames) {
    Build();
    // Many quick frames are not a long wait.
    Steps(2000, 0.001);
    EXPECT_EQ(Shown("Login/Connection/ServerInformation"), Text("ServerInformationFirst"));
    EXPECT_EQ(Shown("Login/Connection/ClientVersion"), "Client Version 0.4.753");
    // One long frame brings the total to 22 seconds, past the limit.
    Step(20);
    Step();
    EXPECT_EQ(Shown("Login/Connection/ServerInformation"), Text("ConnectionError"));
    EXPECT_FALSE(world().Find("Login/ConnectionAccount")) << "no login form without the service";
}

TEST_F(Screens, AReservedUserNameInAnyCaseIsRefusedBeforeAnyRequest) {
    Build();
    // Called directly to bring up the login form, which otherwise waits for the handshake.
    screens_.login->OnStart();
    Steps(2);
    ASSERT_TRUE(ui().Type("Login/ConnectionAccount/RegisterName", "pIP"));
    // With a password filled in, the name is the only thing left to refuse.
    ASSERT_TRUE(ui().Type("Login/ConnectionAccount/RegisterPassword", "secret"));
    ASSERT_TRUE(ui().Click("Login/ConnectionAccount/RegisterButton"));
    Steps(2);
    EXPECT_EQ(Shown("Login/ConnectionAccount/RegisterStatus"), Text("UsernameTaken"));
    // Nothing in progress after the click shows that the refusal was made locally.
    EXPECT_FALSE(session().manager().isDownloading());
    // Empty fields ask for them, also without a request.
    ASSERT_TRUE(ui().Type("Login/ConnectionAccount/RegisterName", "someone"));
    auto* password = ui().Find<engine::UIInputField>("Login/ConnectionAccount/RegisterPassword");
    password->SetText("");
    // No frame passes between this click and the check, so the message has to be set by the click
    // itself.
    ASSERT_TRUE(ui().Click("Login/ConnectionAccount/RegisterButton"));
    EXPECT_EQ(Shown("Login/ConnectionAccount/RegisterStatus"), Text("EnterCredentials"));
}

TEST_F(Screens, RankedPlayOpensAtTheHonourGate) {
    Build();
    // One point below the gate of 1000, to test the exact edge.
    auto user = LogIn([](VelmoraUser& u) { u.honorPoint(999); });
    const std::string info = Shown("Login/LoggedIn/InfoMMClosed");
    // Only the beginning and the end are compared, so the text between them may change freely.
    EXPECT_TRUE(info.starts_with(Text("honorPointRequire"))) << info;
    EXPECT_TRUE(info.ends_with("999 / 1000")) << info;
    EXPECT_TRUE(world().Find("Login/LoggedIn/RankedLock"));
    EXPECT_FALSE(ui().Click("Login/LoggedIn/Ranked"));

    // The account changes in place without a new login; the menu has to notice within two frames.
    user->honorPoint(1000);
    Steps(2);
    EXPECT_EQ(Shown("Login/LoggedIn/InfoMMClosed"), "");
    EXPECT_FALSE(world().Find("Login/LoggedIn/RankedLock"));
    EXPECT_TRUE(ui().Click("Login/LoggedIn/Ranked"));
}

TEST_F(Screens, TheMenuShowsTheAccountAndTheBan) {
    Build();
    auto user = LogIn([](VelmoraUser& u) {
        u.altin(1234);
        u.elmas(56);
        // A negative value has no league to show, so LeagueText below is "?".
        u.rutbePoint(-5);
        u.toplamSiralama(7);
    });
    EXPECT_EQ(Shown("Login/LoggedIn/TopBar/ProfileID"), "#42");
    EXPECT_EQ(Shown("Login/LoggedIn/TopBar/ProfileNAME"), "mira");
    EXPECT_EQ(Shown("Login/LoggedIn/TopBar/AltinAmount"), "1234");
    EXPECT_EQ(Shown("Login/LoggedIn/TopBar/ElmasAmount"), "56");
    EXPECT_EQ(Shown("Login/LoggedIn/TopBar/LeagueText"), "?");
    EXPECT_EQ(Shown("Login/LoggedIn/TopBar/RankText"), "#7");
    EXPECT_FALSE(world().Find("Login/LoggedIn/BanPanel"));
    // The ban comes while the player is already in the menu, so the panel has to appear without
    // another login.
    user->banAccount(1);
    user->banReason("cheating");
    Steps(2);
    EXPECT_EQ(Shown("Login/LoggedIn/BanPanel/BanReason"), "cheating");
    EXPECT_FALSE(ui().Click("Login/LoggedIn/ShopButton")) << "the ban panel covers the menu";
}

// The stored level and the toggle it switches on ("" for none).
class StoredQuality : public Screens, public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(StoredQuality, SwitchesOnOnlyItsOwnToggle) {
    const auto [stored, on] = GetParam();
    // Stored before the scene loads, as a value left by an earlier run would be.
    world().settings().SetInt("settingsQuality", stored);
    Build();
    LogIn();
    screens_.menu->OpenPage("Settings");
    Steps(2);
    for (const char* name : {"QualityLow", "QualityMedium", "QualityHigh"}) {
        auto* toggle = ui().Find<engine::UIToggle>(std::string("Login/LoggedIn/Settings/") + name);
        ASSERT_TRUE(toggle);
        // For level 1 the expected name is "", which matches no toggle, so all three have to be
        // off.
        EXPECT_EQ(toggle->isOn(), std::string_view(name) == on) << name;
    }
    // Opening the page must not change the level: 1 stays 1 although no toggle stands for it.
    EXPECT_EQ(world().application().qualityLevel(), stored);
}

INSTANTIATE_TEST_SUITE_P(Levels, StoredQuality,
                         ::testing::Values(std::pair{0, "QualityLow"}, std::pair{1, ""}, std::pair{2, "QualityMedium"},
                                           std::pair{3, "QualityHigh"}));

TEST_F(Screens, OnlyOwnedCharactersAreListed) {
    Build();
    // The gaps are deliberate: a list that numbered its entries by position would show Character1
    // here and no Character4.
    LogIn([](VelmoraUser& u) { u.characters("0|2|4"); });
    screens_.menu->OpenPage("Characters");
    Steps(3);
    EXPECT_TRUE(world().Find("Login/LoggedIn/Characters/List/Character0"));
    EXPECT_FALSE(world().Find("Login/LoggedIn/Characters/List/Character1"));
    EXPECT_TRUE(world().Find("Login/LoggedIn/Characters/List/Character2"));
    EXPECT_FALSE(world().Find("Login/LoggedIn/Characters/List/Character3"));
    EXPECT_TRUE(world().Find("Login/LoggedIn/Characters/List/Character4"));
}

TEST_F(Screens, TooFewDiamondsIsSaidWithoutAskingTheService) {
    Build();
    // One diamond short of the price, so an off-by-one in the comparison would let the purchase
    // through.
    auto user = LogIn([](VelmoraUser& u) { u.elmas(59); });
    screens_.menu->OpenPage("Shop");
    Steps(2);
    ASSERT_TRUE(ui().Click("Login/LoggedIn/Shop/List/Offer2/Buy"));  // a character for 60 diamonds
    Steps(2);
    auto* status = ui().Find<engine::UIText>("Login/LoggedIn/Shop/Message/Status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text, Text("DiamonYok"));
    // Compares red with green and not an exact colour, so the shade can change without breaking
    // the test.
    EXPECT_GT(status->color.r, status->color.g) << "in red";
    // The balance must not be reduced locally either.
    EXPECT_EQ(user->elmas(), 59);
    EXPECT_FALSE(session().manager().isDownloading());
}

TEST_F(Screens, TheSupportLinkCarriesNoSecret) {
    Build();
    LogIn();
    // The settings page has not been opened in this test, so the search has to reach an object
    // that is not showing.
    auto* settings = world().FindObjectOfType<SettingsPage>(true);
    ASSERT_TRUE(settings);
    const std::string url = settings->SupportUrl();
    EXPECT_EQ(url.find("token-xyz"), std::string::npos);
    EXPECT_EQ(url.find("mira"), std::string::npos);
    // Searched without padding characters, so the name is found however the padding is written in
    // the link.
    EXPECT_EQ(url.find("bWlyYQ"), std::string::npos) << "nor the name in Base64";
    EXPECT_NE(url.find("?id=NDI="), std::string::npos) << url;
}

// Every label that a text key fills changes with the language, and every other visible label
// shows data (names, numbers), never a fixed English word.
TEST_F(Screens, SwitchingToTurkishAndBackChangesEveryVisibleLabel) {
    Build();
    LogIn();
    screens_.menu->OpenPage("Settings");
    Steps(3);
    // Maps the full path of each visible, non-empty label to its text. The path serves as the key
    // because a bare name could occur under several parents.
    auto visibleLabels = [&] {
        std::map<std::string, std::string> shown;
        for (engine::UIElement* e : ui().Elements()) {
            auto* label = dynamic_cast<engine::UIText*>(e);
            if (!label || !label->IsVisible() || label->text.empty()) continue;
            std::string path;
            // Walks up to the root and puts each name in front, giving for example
            // "/Login/LoggedIn/TopBar/ProfileID".
            for (engine::Entity* at = &label->entity(); at; at = at->parent()) path = "/" + at->name() + path;
            shown[path] = label->text;
        }
        return shown;
    };
    const auto english = visibleLabels();
    ASSERT_TRUE(ui().Click("Login/LoggedIn/Settings/Language"));
    // The first click opens the list and this one picks row 1, Turkish; row 0, used further down,
    // is English.
    ASSERT_TRUE(ui().ClickAt(ui().Find<engine::UIDropdown>("Login/LoggedIn/Settings/Language")->ItemRect(1).center()));
    Steps(2);
    EXPECT_EQ(world().localization().language(), "Turkish");
    const auto turkish = visibleLabels();
    // These labels show account data or a version, which may read the same in both languages. They
    // are matched by the last part of the path, so a new data label has to be added here or the
    // comparison below fails on it.
    const std::set<std::string> data = {"ProfileID", "ProfileNAME", "AltinAmount", "ElmasAmount", "LeagueText",
                                        "RankText", "HonorPointText", "ClientVersionSetting", "ClientVersion"};
    int translated = 0;
    for (const auto& [path, text] : english) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (data.contains(name)) continue;
        auto it = turkish.find(path);
        // Must stop the test when the label is gone, since the next line reads through the
        // iterator.
        ASSERT_NE(it, turkish.end()) << path;
        EXPECT_NE(it->second, text) << path << " stays \"" << text << "\"";
        ++translated;
    }
    // Keeps the test from passing on a nearly empty screen, where the loop would have little to
    // compare.
    EXPECT_GT(translated, 10);
    ASSERT_TRUE(ui().Click("Login/LoggedIn/Settings/Language"));
    ASSERT_TRUE(ui().ClickAt(ui().Find<engine::UIDropdown>("Login/LoggedIn/Settings/Language")->ItemRect(0).center()));
    Steps(2);
    // Compares the whole map, so a label that stayed in Turkish, vanished or was added also fails.
    EXPECT_EQ(visibleLabels(), english);
}

}  // namespace
}  // namespace VlmTorvan
