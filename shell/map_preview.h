// The map preview: a map built from content with its markers shown, the five characters
// standing on its first spawn points, a camera that frames the play rectangle, and a caption.
// Arrows pan the camera; Esc quits.
#pragma once

#include <vector>

#include "engine/component.h"
#include "game/content.h"
#include "game/map_builder.h"

namespace VlmTorvan {

class PreviewControls : public engine::Component {
  public:
    float panSpeed = 0.8f;  // view heights per second

  protected:
    void Update() override;
};

struct PreviewScene {
    BuiltMap map;
    engine::Entity* camera = nullptr;
    std::vector<engine::Entity*> characters;
};

// Where the camera looks and its half height, to show all of `map` in a view of `pixels`
// whose bottom `captionPixels` are covered by the caption.
struct Framing {
    engine::Vec2 center;
    float size = 5;
};
Framing FrameMap(const GameMap& map, engine::Vec2 pixels, float captionPixels);

inline constexpr float kCaptionPixels = 40;

// What the preview's character `index` wears: one knife, one helmet and one cape of the
// catalogue, a different mix for each character.
std::vector<const GameItems*> SampleOutfit(const Content& content, size_t index);

PreviewScene BuildMapPreview(engine::World& world, const Content& content, int mapIndex,
                             engine::Vec2 pixels);

}  // namespace VlmTorvan
