/*
 * Builds a still scene of one map and lets the arrows move its camera. BuildMapPreview creates the
 * map first, because the characters, camera and caption all hang under its root. It dresses each
 * character through SampleOutfit and places the camera with FrameMap, which is given the same
 * caption height as the band drawn later; the two must agree or the band would cover part of the
 * map.
 */
#include "shell/map_preview.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/input/input.h"
#include "engine/render/camera2d.h"
#include "engine/render/visuals.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/game_visuals.h"

namespace VlmTorvan {

void PreviewControls::Update() {
    engine::Input& input = world().Service<engine::Input>();
    if (input.GetKeyDown(engine::Key::Escape)) world().application().Quit();
    auto* camera = entity().GetComponent<engine::Camera2D>();
    if (!camera) return;
    // orthographicSize is half the view height, hence the 2. With panSpeed 0.8, a size of 5 and a
    // frame of 1/60 s, the step is 0.8 * 10 / 60, about 0.13 units.
    const float step = panSpeed * 2 * camera->orthographicSize * static_cast<float>(world().time().deltaTime());
    engine::Vec3 at = transform().position();
    if (input.GetKey(engine::Key::LeftArrow)) at.x -= step;
    if (input.GetKey(engine::Key::RightArrow)) at.x += step;
    if (input.GetKey(engine::Key::DownArrow)) at.y -= step;
    if (input.GetKey(engine::Key::UpArrow)) at.y += step;
    transform().SetPosition(at);
}

// The larger of the two needs wins, so both axes fit. For a half size of 30 by 5 in 1280x720 with
// a 40 pixel caption, covered is 0.056, needX 17.55 and needY 5.51, so the size is 17.55. The
// centre then moves down by 0.056 * 17.55, about 0.98 units, which puts the map in the middle of
// the free part.
Framing FrameMap(const GameMap& map, engine::Vec2 pixels, float captionPixels) {
    constexpr float kMargin = 1.04f;  // a little room around the play rectangle
    const float height = std::max(pixels.y, 1.0f);
    // The limit of 0.5 keeps the divisor 1 - covered at 0.5 or more, however small the view is.
    const float covered = std::clamp(captionPixels / height, 0.0f, 0.5f);
    const float aspect = pixels.x / height;
    // The free part of the view (above the caption) holds the rectangle and is centred on it.
    const float needY = map.halfSize.y * kMargin / (1 - covered);
    const float needX = map.halfSize.x * kMargin / std::max(aspect, 0.1f);
    const float size = std::max(needX, needY);
    return {{map.center.x, map.center.y - covered * size}, size};
}

// The pointers lead into content.items, so the content must outlive the outfit. With three items
// of each type, character 0 gets knife 0, helmet 1 and cape 2, and character 1 gets knife 1,
// helmet 2 and cape 0.
std::vector<const GameItems*> SampleOutfit(const Content& content, size_t index) {
    std::vector<const GameItems*> outfit;
    size_t shift = 0;
    for (ItemType type : {ItemType::Knife, ItemType::Helmet, ItemType::Cape}) {
        std::vector<const GameItems*> ofType;
        for (const GameItems& item : content.items)
            if (item.type == type) ofType.push_back(&item);
        if (!ofType.empty()) outfit.push_back(ofType[(index + shift) % ofType.size()]);
        // Counts a type without items too, so the later types keep their offset.
        ++shift;
    }
    return outfit;
}

PreviewScene BuildMapPreview(engine::World& world, const Content& content, int mapIndex,
                             engine::Vec2 pixels) {
    // at() throws for an index outside the list; a negative one becomes a huge size_t and throws
    // as well.
    const GameMap& map = content.maps.at(static_cast<size_t>(mapIndex));
    PreviewScene scene;
    scene.map = BuildMap(world, content, map, {.showMarkers = true});

    // The characters on the first spawn points, facing the middle of the map, holding their
    // starting weapons and each wearing a knife, a helmet and a cape of the catalogue.
    for (size_t i = 0; i < content.characters.size() && i < map.spawnPoints.size(); ++i) {
        const engine::Vec2 at = map.spawnPoints[i];
        engine::Entity& e = world.CreateEntity(fmt::format("Character{}", i), scene.map.root);
        e.transform().SetPosition({at.x, at.y, 0});
        const CharacterData& character = content.characters[i];
        const float facing = at.x > map.center.x ? -1.0f : 1.0f;
        CharacterGear gear;
        // The complement turns 0, 1, 2 into the references -1, -2, -3.
        if (const Weapon* weapon = content.ResolveWeaponRef(map, ~static_cast<int>(i))) gear.weaponIcon = weapon->icon;
        // 165 is 180 - 15, the same raised aim mirrored for a character facing left.
        gear.aimDegrees = facing > 0 ? 15.0f : 165.0f;
        gear.worn = SampleOutfit(content, i);
        AddCharacterVisual(e, character, gear, facing);
        auto& name = e.AddComponent<engine::WorldText>();
        name.text = world.localization().Get(character.nameKey);
        name.size = 0.4f;
        name.offset = {0, character.figure.height / 2 + 0.35f};
        name.color = {0.05f, 0.05f, 0.08f, 1};
        name.sortingOrder = 6;
        scene.characters.push_back(&e);
    }

    engine::Entity& camera = world.CreateEntity("Camera", scene.map.root);
    const Framing framing = FrameMap(map, pixels, kCaptionPixels);
    camera.transform().SetPosition({framing.center.x, framing.center.y, -10});
    auto& view = camera.AddComponent<engine::Camera2D>();
    view.orthographicSize = framing.size;
    view.background = map.background;
    camera.AddComponent<PreviewControls>();
    scene.camera = &camera;

    // The caption is laid out in frame pixels.
    world.Service<engine::UISystem>().canvasSize = pixels;
    engine::Entity& caption = world.CreateEntity("Caption", scene.map.root);
    auto& band = caption.AddComponent<engine::UIImage>();
    band.rect = {0, 0, pixels.x, kCaptionPixels};
    band.color = {0, 0, 0, 0.55f};
    engine::Entity& title = world.CreateEntity("CaptionText", scene.map.root);
    auto& text = title.AddComponent<engine::UIText>();
    text.rect = {16, 6, pixels.x - 32, kCaptionPixels - 12};
    text.fontSize = 22;
    text.text = fmt::format("{}: {}   {}", mapIndex, world.localization().Get(map.nameKey),
                            world.localization().Get("PreviewHint"));
    return scene;
}

}  // namespace VlmTorvan
