/*
 * Registers the loading and the game scene of a match and assembles the game scene each time it is
 * loaded. The loading scene asks for the game scene as soon as it starts. The game scene creates
 * the manager, picks the map from the channel, builds it, and then ties characters, items, pads
 * and acid to that manager. RegisterMatchScenes has to run in a world before a match level is
 * loaded there.
 */
#include "game/match_scene.h"

#include <memory>

#include "engine/entity.h"
#include "engine/ui/ui_controls.h"
#include "engine/world.h"
#include "game/acid.h"
#include "game/character_look.h"
#include "game/character_net.h"
#include "game/combat_setup.h"
#include "game/game_context.h"
#include "game/game_manager_net.h"
#include "game/grenade_controller.h"
#include "game/item_spawner.h"
#include "game/jump_pad.h"
#include "game/map_builder.h"
#include "game/player_controller.h"
#include "net/objects/vlm_context.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"

namespace VlmTorvan {

using VlmNET::VlmManager;

void LoadingScreenMenuPage::Start() { VlmManager::LoadLevel(kGameScene); }

void LoadingScreenMenuPage::Update() {
    const VlmNET::VlmContext* context = VlmNET::VlmContext::Current();
    const auto* load = context ? context->loadOperation.get() : nullptr;
    // A progress of 0.9 fills the bar, so 0.45 shows as half. Once the load is done the bar keeps
    // its last value.
    if (slider && load && !load->isDone()) slider->SetValue(load->progress() / 0.9f);
}

namespace {

void BuildLoadingScene(engine::World& world, bool visuals) {
    engine::Entity& page = world.CreateEntity("LoadingScreenMenuPage");
    auto& script = page.AddComponent<LoadingScreenMenuPage>();
    // Without visuals the script's slider stays null, and Update then leaves it alone.
    if (!visuals) return;
    auto& slider = world.CreateEntity("Progress", &page).AddComponent<engine::UISlider>();
    slider.rect = {440, 340, 400, 24};
    script.slider = &slider;
}

void BuildGameScene(engine::World& world, const MatchSceneOptions& options, NetCharacterTransport& transport) {
    GameContext& context = world.Service<GameContext>();
    const Content& content = context.content();
    // The manager comes before the map check because the way out for an unknown map calls
    // QuitMatch on it.
    GameManager& manager = CreateMatchManager(world);
    const int chMap = VlmManager::GetChannelData<int32_t>(VlmManager::channelID(), MatchKeys::kMap, 0);
    // With three maps, 0 to 2 pass, while -1 and 3 lead back to the menu.
    if (chMap < 0 || static_cast<size_t>(chMap) >= content.maps.size()) {
        world.log().Warning("the channel's map {} does not exist; back to the menu", chMap);
        context.dataCarrier.message = "This match's map is unknown.";
        manager.QuitMatch();
        return;
    }
    const GameMap& map = content.maps[static_cast<size_t>(chMap)];
    const BuiltMap built = BuildMap(world, content, map);
    SetUpCombat(world, content, map, options.visuals, &manager.entity());
    manager.currentMap = chMap;
    manager.transport = &transport;
    manager.profile = options.profile;
    manager.visuals = options.visuals;
    // The callback runs after this function has returned, so it holds a copy of the options. The
    // manager and the content are held by reference and must outlive it.
    manager.onCharacterCreated = [&manager, &content, options](PlayerController& pc) {
        if (manager.visuals) AddCharacterLook(pc, content);
        if (options.onCharacterCreated) options.onCharacterCreated(pc);
    };
    RegisterGrenade(world, manager);
    world.templates().Register(manager.playerTemplatePath, [&manager](engine::Entity& e) {
        e.AddComponent<VlmNET::VlmObject>();
        e.AddComponent<CharacterNet>();
        BuildCharacter(e, manager, {});
    });
    manager.itemSpawner = &CreateItemSpawner(world, manager);
    AddJumpPadLaunchers(built.jumpPads, manager);
    if (built.acid) AddAcidMM(*built.acid, manager);
    // Called last, so the receiver sees the finished scene.
    if (options.onBuilt) options.onBuilt(world, manager);
}

}  // namespace

void RegisterMatchScenes(engine::World& world, MatchSceneOptions options) {
    CharacterNet::Register();
    GameManagerNet::Register();
    RegisterItems(world);
    // The scene callbacks run after this call has returned, so they share ownership of the options
    // and the transport. One transport serves every game scene built in this world.
    auto shared = std::make_shared<MatchSceneOptions>(std::move(options));
    auto transport = std::make_shared<NetCharacterTransport>();
    world.scenes().Register(kLoadingScene, [shared](engine::World& w) { BuildLoadingScene(w, shared->visuals); });
    world.scenes().Register(kGameScene, [shared, transport](engine::World& w) { BuildGameScene(w, *shared, *transport); });
}

}  // namespace VlmTorvan
