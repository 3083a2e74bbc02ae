#include "game/game_visuals.h"

#include "engine/entity.h"
#include "engine/render/animator.h"
#include "engine/render/stick_figure.h"
#include "engine/render/visuals.h"
#include "engine/world.h"

namespace VlmTorvan {

void AddPickupVisual(engine::Entity& entity, const std::string& icon, const std::string& label,
                     engine::Color color) {
    // Until item icons exist, a coloured token, ringed dark so it reads on any background,
    // with the item's name above it.
    auto& ring = entity.AddComponent<engine::CircleRenderer2D>();
    ring.radius = 0.38f;
    ring.color = {0.08f, 0.08f, 0.1f, 1};
    ring.sortingOrder = 3;
    engine::Entity& face = entity.world().CreateEntity("Token", &entity);
    face.transform().SetLocalPosition({0, 0, 0});
    auto& token = face.AddComponent<engine::CircleRenderer2D>();
    token.radius = 0.3f;
    token.color = color;
    token.sortingOrder = 4;
    auto& text = entity.AddComponent<engine::WorldText>();
    text.text = label.empty() ? icon : label;
    text.size = 0.42f;
    text.offset = {0, 0.7f};
    text.color = {0.05f, 0.05f, 0.08f, 1};
    text.sortingOrder = 4;
}

void AddCharacterVisual(engine::Entity& entity, const CharacterData& character, float facing) {
    entity.transform().SetLocalScale({facing < 0 ? -1.0f : 1.0f, 1, 1});
    entity.AddComponent<engine::Animator>();
    auto& figure = entity.AddComponent<engine::StickFigure>();
    figure.color = character.figure.color;
    figure.height = character.figure.height;
    figure.lineWidth = character.figure.lineWidth;
    figure.sortingOrder = 5;
}

}  // namespace VlmTorvan
