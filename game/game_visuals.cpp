/*
 * Dresses pickups and characters with drawn shapes whose looks come from plain content data. Both
 * builders add components to an entity the caller already has, and fixed sorting orders decide
 * what covers what.
 */
#include "game/game_visuals.h"

#include "engine/entity.h"
#include "engine/render/animator.h"
#include "engine/render/icon_renderer2d.h"
#include "engine/render/stick_figure.h"
#include "engine/render/visuals.h"
#include "engine/world.h"

namespace VlmTorvan {

void AddPickupVisual(engine::Entity& entity, const std::string& icon, const std::string& label,
                     engine::Color color) {
    // A token ringed dark, so it reads on any background, with the item's icon on it.
    auto& ring = entity.AddComponent<engine::CircleRenderer2D>();
    // The token's radius of 0.4 leaves a dark rim 0.06 wide; orders 3, 4 and 5 stack ring, token
    // and icon.
    ring.radius = 0.46f;
    ring.color = {0.08f, 0.08f, 0.1f, 1};
    ring.sortingOrder = 3;
    engine::Entity& face = entity.world().CreateEntity("Token", &entity);
    face.transform().SetLocalPosition({0, 0, 0});
    auto& token = face.AddComponent<engine::CircleRenderer2D>();
    token.radius = 0.4f;
    token.color = color;
    token.sortingOrder = 4;
    if (!icon.empty()) {
        auto& picture = face.AddComponent<engine::IconRenderer2D>();
        picture.icon = icon;
        picture.size = 0.7f;
        picture.sortingOrder = 5;
    }
    auto& text = entity.AddComponent<engine::WorldText>();
    // Without a label the icon's id is shown instead.
    text.text = label.empty() ? icon : label;
    text.size = 0.42f;
    text.offset = {0, 0.8f};
    text.color = {0.05f, 0.05f, 0.08f, 1};
    text.sortingOrder = 4;
}

// Matching is exact, so "Square" or an empty name falls through to Round.
engine::HeadShape HeadShapeOf(const std::string& head) {
    if (head == "square") return engine::HeadShape::Square;
    if (head == "visor") return engine::HeadShape::Visor;
    if (head == "spikes") return engine::HeadShape::Spikes;
    return engine::HeadShape::Round;
}

engine::StickFigure& AddCharacterVisual(engine::Entity& entity, const CharacterData& character,
                                        const CharacterGear& gear, float facing) {
    // Only the sign of facing counts: -0.3 mirrors the figure with an x scale of -1, while 0 gives
    // 1. An earlier local scale is overwritten.
    entity.transform().SetLocalScale({facing < 0 ? -1.0f : 1.0f, 1, 1});
    entity.AddComponent<engine::Animator>();
    auto& figure = entity.AddComponent<engine::StickFigure>();
    figure.style.color = character.figure.color;
    figure.style.height = character.figure.height;
    figure.style.lineWidth = character.figure.lineWidth;
    figure.style.head = HeadShapeOf(character.figure.head);
    figure.gear.weapon = gear.weaponIcon;
    figure.gear.aimDegrees = gear.aimDegrees;
    for (const GameItems* item : gear.worn) {
        if (!item) continue;
        const int slot = static_cast<int>(item->type);
        // The type serves as an array index, so values outside the cosmetic slots are skipped. Two
        // items of one type share a slot, and the later one in worn wins.
        if (slot < 0 || slot >= engine::kCosmeticSlotCount) continue;
        figure.gear.cosmetics[static_cast<size_t>(slot)] = {item->picture, item->color};
    }
    figure.sortingOrder = 5;
    return figure;
}

}  // namespace VlmTorvan
