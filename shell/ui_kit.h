#pragma once
// Small builders for the screens: panels, labels, buttons and fields as entities with one UI
// component each, named so that scripts and tests reach them by path. Rectangles are relative
// to the parent's (canvas pixels, y up).

#include <functional>
#include <string>

#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace VlmTorvan::ui {

inline constexpr engine::Color kPanelColor{0.09f, 0.10f, 0.14f, 1};
inline constexpr engine::Color kGreen{0.35f, 0.85f, 0.40f, 1};
inline constexpr engine::Color kRed{0.95f, 0.35f, 0.30f, 1};
inline constexpr engine::Color kGold{0.98f, 0.80f, 0.25f, 1};
inline constexpr engine::Color kDiamond{0.45f, 0.85f, 1.0f, 1};
inline constexpr engine::Color kMutedText{0.65f, 0.68f, 0.75f, 1};

// A filled rectangle with a CanvasGroup, so the whole subtree can be shown and hidden.
engine::Entity& Panel(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                      engine::Color color = kPanelColor);
engine::UIText& Label(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                      std::string text = {}, float fontSize = 18,
                      engine::TextAlign align = engine::TextAlign::Left);
// A button with its caption in a child label "Text".
engine::UIButton& Button(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                         std::string caption, std::function<void()> onClick);
engine::UIInputField& Field(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                            std::string placeholder, bool password = false);
// The caption of a button made by Button.
engine::UIText* Caption(engine::UIButton& button);
// Shows or hides a panel as a screen does: its group faded and locked, and the entity
// (in)active.
void ShowPanel(engine::Entity& panel, bool shown);

}  // namespace VlmTorvan::ui
