#include "shell/account_screens.h"

#include <fmt/format.h>

#include "game/game_context.h"
#include "shell/account_session.h"
#include "shell/character_selector.h"
#include "shell/dev_tools.h"
#include "shell/leaderboard_screen.h"
#include "shell/loading_screen.h"
#include "shell/login_scene.h"
#include "shell/main_menu.h"
#include "shell/practice.h"
#include "shell/practice_report.h"
#include "shell/reward_panel.h"
#include "shell/settings_page.h"
#include "shell/shop_screen.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {
namespace {

// Plays a practice match to its end; none when it was left before (nothing to report).
std::optional<Velmora::MatchResult> PlayPractice(engine::World& world, const AccountScreensOptions& options,
                                                 const std::string& playerName) {
    const Content& content = world.Service<GameContext>().content();
    PracticeOptions practice;
    practice.map = world.random().Range(0, static_cast<int>(content.maps.size()));
    practice.bots = options.practiceBots;
    practice.autoplay = !options.window;
    practice.window = practice.visuals = options.window;
    practice.duration = options.practiceSeconds;
    practice.playerName = playerName;
    practice.textFolder = options.textFolder;
    practice.stopRequested = options.stopRequested;
    practice.say = [&world](const std::string& line) { world.log().Info("practice: {}", line); };
    const PracticeResult played = RunPractice(content, practice);
    if (!played.finished) return std::nullopt;
    return PracticeMatchResult(played.lines, playerName, fmt::format("practice-{:016x}", world.random().NextU64()));
}

void Build(engine::World& world, const AccountScreensOptions& options, AccountScreens& out) {
    engine::Entity& root = world.CreateEntity("Login");
    engine::Entity& area = world.CreateEntity("LoggedIn", &root);
    AnaMenuPage& menu = BuildMainMenu(world, area, options.devTools);
    CharacterSelector& characters = BuildCharacterSelector(world, area);
    BuildShopScreen(world, area, &characters);
    BuildSettingsPage(world, area);
    BuildLeaderboardScreen(world, area, menu.leaderboardCode);
    if (options.devTools) BuildDevTools(world, area).screenshot = options.screenshot;
    for (const char* page : {"Shop", "Characters", "Settings", "Leaderboard", "DevTools"})
        if (engine::Entity* e = area.FindChild(page)) menu.pages.push_back(e);
    AddBanPanel(world, area, menu);

    VelmoraLogin& login = BuildLoginScreen(world, root, area);
    login.handshakeTimeout = options.handshakeTimeout;
    GG& reward = BuildRewardPanel(world, root);
    engine::Entity& loading = BuildLoadingScreen(world, root);

    engine::World* w = &world;
    engine::Entity* areaPtr = &area;
    reward.onContinue = [areaPtr] { ui::ShowPanel(*areaPtr, true); };
    menu.playPractice = [w, areaPtr, &loading, &reward, options] {
        VelmoraUser* user = w->Service<AccountSession>().user();
        if (!user) return;
        ui::ShowPanel(loading, true);
        ui::ShowPanel(*areaPtr, false);
        // Later, so that the loading screen is drawn before the match takes over.
        loading.GetComponent<LoadingScreenManager>()->Invoke(
            "Practice", 0.1, [w, areaPtr, &loading, &reward, options, name = user->userName()] {
                const std::optional<Velmora::MatchResult> result = PlayPractice(*w, options, name);
                ui::ShowPanel(loading, false);
                if (result) reward.Show(*result);
                else ui::ShowPanel(*areaPtr, true);
            });
    };
    out = {&login, &menu, &reward, &loading};
}

}  // namespace

void RegisterAccountScreens(engine::World& world, AccountScreensOptions options, AccountScreens* built) {
    world.scenes().Register(kLoginScene, [options, built](engine::World& w) {
        AccountScreens screens;
        Build(w, options, screens);
        if (built) *built = screens;
    });
}

}  // namespace VlmTorvan
