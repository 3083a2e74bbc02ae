/*
 * Assembles the login scene and connects the main menu to the matches it can start. When the scene
 * loads, Build creates the screens and sets the menu's play callbacks. A callback goes through
 * PlayFromMenu, which swaps the menu for the loading screen, runs PlayPractice or PlayOnline and
 * hands the result to the reward panel; without a result the menu comes back. The callbacks keep a
 * copy of the options and look up the signed-in user when they are called, so the scene can be
 * built before anyone has logged in.
 */
#include "shell/account_screens.h"

#include <fmt/format.h>

#include "engine/render/display.h"
#include "game/game_context.h"
#include "game/game_manager.h"
#include "game/velmora_user.h"
#include "net/objects/vlm_manager.h"
#include "shell/account_session.h"
#include "shell/character_selector.h"
#include "shell/dev_tools.h"
#include "shell/leaderboard_screen.h"
#include "shell/loading_screen.h"
#include "shell/login_scene.h"
#include "shell/main_menu.h"
#include "shell/online_match_report.h"
#include "shell/online_play.h"
#include "shell/practice.h"
#include "shell/practice_report.h"
#include "shell/reward_panel.h"
#include "shell/settings_page.h"
#include "shell/shop_screen.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {
namespace {

// The signed-in player's fighter: the selected character if content has it, and what he wears.
template <typename Match>
void DressAsUser(Match& match, const VelmoraUser& user, const Content& content) {
    // A template, since practice options and online looks share these field names. A stored index
    // outside the content falls back to 0: with five characters 4 is kept, while 5 and -1 both
    // give 0.
    const int character = user.character();
    match.character = character >= 0 && static_cast<size_t>(character) < content.characters.size() ? character : 0;
    match.charKnife = user.charKnife();
    match.charCape = user.charCape();
    match.charHelmet = user.charHelmet();
}

// Plays a practice match to its end; none when it was left before (nothing to report).
std::optional<Velmora::MatchResult> PlayPractice(engine::World& world, const AccountScreensOptions& options,
                                                 const std::string& playerName) {
    const Content& content = world.Service<GameContext>().content();
    PracticeOptions practice;
    practice.map = world.random().Range(0, static_cast<int>(content.maps.size()));
    practice.bots = options.practiceBots;
    practice.autoplay = !options.window;
    practice.window = practice.visuals = options.window;
    // The Display service is asked for only with a window; the match then draws in the window the
    // screens already use.
    if (options.window) practice.sharedWindow = world.Service<engine::Display>().renderer();
    practice.duration = options.practiceSeconds;
    practice.playerName = playerName;
    // With nobody signed in, the looks keep the defaults of PracticeOptions.
    if (const VelmoraUser* user = world.Service<AccountSession>().user()) DressAsUser(practice, *user, content);
    practice.textFolder = options.textFolder;
    practice.stopRequested = options.stopRequested;
    practice.say = [&world](const std::string& line) { world.log().Info("practice: {}", line); };
    // Returns only when the match has ended or was left, so the menu's world stands still
    // meanwhile.
    const PracticeResult played = RunPractice(content, practice);
    // The window is shared, so closing it during the match means leaving the program. A match that
    // had finished by then is still reported.
    if (played.windowClosed) world.application().Quit();
    if (!played.finished) return std::nullopt;
    // The match key is made here: a random value of 255 gives "practice-00000000000000ff".
    return PracticeMatchResult(played.lines, playerName, fmt::format("practice-{:016x}", world.random().NextU64()));
}

// Plays an online match on the game server: a ranked one takes its stake through the back-end
// when the match's level is ready; the ranking is what the reward panel reports. None when the
// match did not end for this player.
std::optional<Velmora::MatchResult> PlayOnline(engine::World& world, const AccountScreensOptions& options,
                                               const std::string& playerName, bool ranked) {
    const Content& content = world.Service<GameContext>().content();
    OnlineOptions online;
    online.serverAddress = options.serverAddress;
    online.serverPort = options.serverPort;
    online.playerName = playerName;
    // One look is added for a signed-in player; otherwise the list stays empty.
    if (const VelmoraUser* user = world.Service<AccountSession>().user())
        DressAsUser(online.looks.emplace_back(), *user, content);
    const int map = world.random().Range(0, static_cast<int>(content.maps.size()));
    (ranked ? online.rankedMap : online.casualMap) = map;
    // A ranked match does not take the shortened time from the options.
    if (!ranked) online.duration = options.practiceSeconds;
    online.autoplay = !options.window;
    online.window = online.visuals = options.window;
    if (options.window) online.sharedWindow = world.Service<engine::Display>().renderer();
    online.textFolder = options.textFolder;
    online.stopRequested = options.stopRequested;
    online.say = [&world](const std::string& line) { world.log().Info("online: {}", line); };
    // The reply to the stake may come late, so its handler captures only the world and none of
    // this function's locals. A refusal is logged and does not stop the match.
    OnlineMatchReport report(fmt::format("{}:{}", options.serverAddress, options.serverPort), ranked,
                             [&world](const std::string& matchKey) {
                                 world.Service<AccountSession>().game().Stake(
                                     matchKey, [&world](bool ok, const std::string& message) {
                                         if (!ok) world.log().Warning("the ranked stake was refused: {}", message);
                                     });
                             });
    // Captures report by reference, which holds because RunOnline returns before report goes out
    // of scope.
    online.onMatch = [&report](size_t, GameManager& manager) { report.OnMatch(manager); };
    const OnlineResult played = RunOnline(content, online);
    if (played.windowClosed) world.application().Quit();
    // The check for an empty list also guards the call to front() below.
    if (!played.ok || played.rankings.empty()) return std::nullopt;
    return report.Result(played.rankings.front(), playerName);
}

// Shows the loading screen, then (a moment later, so that it is drawn) plays the match and
// shows its reward panel, or the menu again when there is nothing to report.
void PlayFromMenu(engine::Entity& area, engine::Entity& loading, GG& reward,
                  std::function<std::optional<Velmora::MatchResult>()> play) {
    ui::ShowPanel(loading, true);
    ui::ShowPanel(area, false);
    // play is copied into the delayed call, because the parameter is gone when the 0.1 seconds are
    // over. The match then blocks inside this call.
    loading.GetComponent<LoadingScreenManager>()->Invoke("Match", 0.1, [&area, &loading, &reward, play] {
        const std::optional<Velmora::MatchResult> result = play();
        ui::ShowPanel(loading, false);
        // The menu stays hidden behind the reward panel until reward.onContinue, set in Build,
        // shows it again.
        if (result) reward.Show(*result);
        else ui::ShowPanel(area, true);
    });
}

// The order matters: the pages hang under area, the shop needs the character selector, and the
// leaderboard needs the menu's leaderboardCode.
void Build(engine::World& world, const AccountScreensOptions& options, AccountScreens& out) {
    engine::Entity& root = world.CreateEntity("Login");
    engine::Entity& area = world.CreateEntity("LoggedIn", &root);
    AnaMenuPage& menu = BuildMainMenu(world, area, options.devTools);
    CharacterSelector& characters = BuildCharacterSelector(world, area);
    BuildShopScreen(world, area, &characters);
    BuildSettingsPage(world, area);
    BuildLeaderboardScreen(world, area, menu.leaderboardCode);
    if (options.devTools) BuildDevTools(world, area).screenshot = options.screenshot;
    // Pages are found by entity name, so DevTools is simply left out when it was not built. A new
    // page needs its name in this list to reach menu.pages.
    for (const char* page : {"Shop", "Characters", "Settings", "Leaderboard", "DevTools"})
        if (engine::Entity* e = area.FindChild(page)) menu.pages.push_back(e);
    AddBanPanel(world, area, menu);

    VelmoraLogin& login = BuildLoginScreen(world, root, area);
    login.handshakeTimeout = options.handshakeTimeout;
    GG& reward = BuildRewardPanel(world, root);
    engine::Entity& loading = BuildLoadingScreen(world, root);

    // The callbacks outlive this function, so they copy these pointers. Their references to
    // loading and reward name the scene's objects, not locals.
    engine::World* w = &world;
    engine::Entity* areaPtr = &area;
    reward.onContinue = [areaPtr] { ui::ShowPanel(*areaPtr, true); };
    menu.playPractice = [w, areaPtr, &loading, &reward, options] {
        VelmoraUser* user = w->Service<AccountSession>().user();
        if (!user) return;
        // The name is copied at the click, since the match starts only after PlayFromMenu's delay.
        PlayFromMenu(*areaPtr, loading, reward,
                     [w, options, name = user->publicName()] { return PlayPractice(*w, options, name); });
    };
    // The first pass sets playCasual and the second playRanked; each callback keeps its own copy
    // of ranked.
    for (const bool ranked : {false, true}) {
        (ranked ? menu.playRanked : menu.playCasual) = [w, areaPtr, &loading, &reward, options, ranked] {
            VelmoraUser* user = w->Service<AccountSession>().user();
            if (!user) return;
            PlayFromMenu(*areaPtr, loading, reward, [w, options, ranked, name = user->publicName()] {
                return PlayOnline(*w, options, name, ranked);
            });
        };
    }
    // Filled by position, so the order must match the fields of AccountScreens.
    out = {&login, &menu, &reward, &loading};
}

}  // namespace

// The scene keeps its own copy of options but only the raw pointer built, which must stay valid
// for as long as the scene can be loaded.
void RegisterAccountScreens(engine::World& world, AccountScreensOptions options, AccountScreens* built) {
    world.scenes().Register(kLoginScene, [options, built](engine::World& w) {
        AccountScreens screens;
        Build(w, options, screens);
        if (built) *built = screens;
    });
}

}  // namespace VlmTorvan
