#include "shell/account_screens.h"

#include "game/game_context.h"
#include "shell/account_session.h"
#include "shell/character_selector.h"
#include "shell/dev_tools.h"
#include "shell/leaderboard_screen.h"
#include "shell/loading_screen.h"
#include "shell/login_scene.h"
#include "shell/main_menu.h"
#include "shell/practice_match.h"
#include "shell/reward_panel.h"
#include "shell/settings_page.h"
#include "shell/shop_screen.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {
namespace {

void Build(engine::World& world, const AccountScreensOptions& options, AccountScreens& out) {
    engine::Entity& root = world.CreateEntity("Login");
    world.DontDestroyOnLoad(root);
    engine::Entity& area = world.CreateEntity("LoggedIn", &root);
    AnaMenuPage& menu = BuildMainMenu(world, area, options.devTools);
    CharacterSelector& characters = BuildCharacterSelector(world, area);
    BuildShopScreen(world, area, &characters);
    BuildSettingsPage(world, area);
    BuildLeaderboardScreen(world, area, menu.leaderboardCode);
    if (options.devTools) BuildDevTools(world, area);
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
    const double seconds = options.practiceSeconds;
    menu.playPractice = [w, areaPtr, &loading, &reward, seconds] {
        VelmoraUser* user = w->Service<AccountSession>().user();
        if (!user) return;
        const std::string name = user->userName();
        ui::ShowPanel(loading, true);
        ui::ShowPanel(*areaPtr, false);
        w->scenes().Register(kPracticeScene, [name, seconds, &loading, &reward](engine::World& world) {
            ui::ShowPanel(loading, false);
            const int map = world.random().Range(0, static_cast<int>(world.Service<GameContext>().content().maps.size()));
            PracticeMatch& match = BuildPracticeMatch(world, name, map, [&world, &reward](Velmora::MatchResult result) {
                world.scenes().LoadScene(kLoginScene);
                reward.Show(std::move(result));
            });
            match.duration = seconds;
        });
        w->scenes().LoadScene(kPracticeScene);
    };
    out = {&login, &menu, &reward, &loading};
}

}  // namespace

void RegisterAccountScreens(engine::World& world, AccountScreensOptions options, AccountScreens* built) {
    world.scenes().Register(kLoginScene, [options, built](engine::World& w) {
        // The screens outlive scene loads: build them once.
        if (w.Find("Login")) return;
        AccountScreens screens;
        Build(w, options, screens);
        if (built) *built = screens;
    });
}

}  // namespace VlmTorvan
