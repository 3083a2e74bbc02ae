/*
 * Builds a full-canvas panel with a text and a spinner and returns it hidden, so the caller
 * decides when it appears. Its manager component waits out one frame when it starts.
 */
#include "shell/loading_screen.h"

#include "engine/routine.h"
#include "engine/ui/ui_widgets.h"
#include "engine/world.h"
#include "shell/localized_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

namespace {
engine::Routine WaitForEndOfFrame() { co_await engine::EndOfFrame{}; }
}  // namespace

void LoadingScreenManager::Start() { StartRoutine(WaitForEndOfFrame()); }

engine::Entity& BuildLoadingScreen(engine::World& world, engine::Entity& parent) {
    // The last colour component is 1, so the panel is opaque and covers the screen behind it.
    engine::Entity& screen = ui::Panel(world, &parent, "Loading", {0, 0, 1280, 720}, {0.03f, 0.03f, 0.05f, 1});
    screen.AddComponent<LoadingScreenManager>();
    LocalizedText::Set(ui::Label(world, &screen, "Text", {0, 330, 1280, 50}, "", 30, engine::TextAlign::Center),
                       "LoadingLang");
    auto& spinner = world.CreateEntity("Spinner", &screen).AddComponent<engine::UISpinner>();
    spinner.rect = {615, 250, 50, 50};
    ui::ShowPanel(screen, false);
    return screen;
}

}  // namespace VlmTorvan
