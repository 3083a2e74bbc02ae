/*
 * Builds the online menu's entities in a world and wires them to one SRVSystem: button presses
 * call its search and cancel methods, and the pointers set here let it reach the status line, the
 * cancel buttons and the retry panel. A component on the same entity waits for the server
 * connection and then starts the search that the setup names, if it names one.
 */
#include "shell/online_menu.h"

#include <functional>

#include "engine/entity.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/srv_system.h"

namespace VlmTorvan {

namespace {

// Starts the search the command line asked for once the menu runs.
class AutoSearch : public engine::Component {
  public:
    SRVSystem* srv = nullptr;
    std::optional<int> casualMap, rankedMap;

  protected:
    void Update() override {
        // Polled until the connection is up. The component then disables itself, so a search is
        // requested once and not on every frame.
        if (!srv->serverConnected) return;
        if (casualMap) srv->FindMatchCasual(*casualMap);
        if (rankedMap) srv->FindMatchMM(*rankedMap);
        SetEnabled(false);
    }
};

engine::UIText& Text(engine::World& world, const std::string& name, engine::Rect rect, float size = 22,
                     engine::Entity* parent = nullptr) {
    auto& text = world.CreateEntity(name, parent).AddComponent<engine::UIText>();
    text.rect = rect;
    text.fontSize = size;
    text.color = {0.9f, 0.9f, 0.95f, 1};
    return text;
}

engine::UIButton& Button(engine::World& world, const std::string& name, engine::Rect rect, std::function<void()> press,
                         engine::Entity* parent = nullptr) {
    auto& button = world.CreateEntity(name, parent).AddComponent<engine::UIButton>();
    button.rect = rect;
    button.onClick.AddListener(std::move(press));
    // The label gets the same parent as the button, so that hiding the parent hides both. A 200 x
    // 56 button has a 176 x 40 label.
    Text(world, name + "Label", {rect.x + 12, rect.y + 8, rect.width - 24, rect.height - 16}, 22, parent).text = name;
    return button;
}

}  // namespace

SRVSystem& BuildOnlineMenu(engine::World& world, const OnlineMenuSetup& setup) {
    engine::Entity& root = world.CreateEntity("SRVSystem");
    root.SetActive(false);  // enabled once its fields are set
    auto& srv = root.AddComponent<SRVSystem>();
    srv.serverAddress = setup.serverAddress;
    srv.serverPort = setup.serverPort;
    // An app linked to a server in this process opens no socket, so both switches go off together.
    srv.useUDP = srv.connectBySocket = !setup.inProcess;
    auto& search = root.AddComponent<AutoSearch>();
    search.srv = &srv;
    search.casualMap = setup.casualMap;
    search.rankedMap = setup.rankedMap;
    if (setup.visuals) {
        world.Service<engine::UISystem>().canvasSize = setup.pixels;
        const float top = setup.pixels.y;
        // Rows are placed down from the top edge: at a height of 720 the status line is at y = 650
        // and the casual row at 560.
        srv.statusText = &Text(world, "Status", {40, top - 70, 600, 36}, 26);
        // The buttons need a map even when the setup names no search, so they fall back to map 0.
        const int casual = setup.casualMap.value_or(0), ranked = setup.rankedMap.value_or(0);
        Button(world, "Casual", {40, top - 160, 200, 56}, [&srv, casual] { srv.FindMatchCasual(casual); });
        srv.casualCancelButton = &Button(world, "CancelCasual", {260, top - 160, 200, 56}, [&srv] { srv.CancelMatchCasual(); });
        Text(world, "CasualClock", {480, top - 160, 120, 56});
        Text(world, "CasualPlayerInfo", {620, top - 160, 240, 56});
        Button(world, "Ranked", {40, top - 240, 200, 56}, [&srv, ranked] { srv.FindMatchMM(ranked); });
        srv.rankedCancelButton = &Button(world, "CancelRanked", {260, top - 240, 200, 56}, [&srv] { srv.CancelMatchMM(); });
        Text(world, "MMClock", {480, top - 240, 120, 56});
        Text(world, "MMPlayerInfo", {620, top - 240, 240, 56});
        engine::Entity& retry = world.CreateEntity("RetryPanel");
        Button(world, "Retry", {40, top - 330, 200, 56}, [&srv] { srv.Retry(); }, &retry);
        srv.retryPanel = &retry;
        retry.SetActive(false);
        // No search is running yet, so there is nothing to cancel.
        srv.casualCancelButton->interactable = srv.rankedCancelButton->interactable = false;
    }
    root.SetActive(true);
    return srv;
}

}  // namespace VlmTorvan
