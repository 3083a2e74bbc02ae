/*
 * Makes the basic widgets the pages are put together from. A maker creates an entity under the
 * given parent, adds its component, sets the fields and returns a reference for further changes.
 * Two conventions link the functions: Button names its label Text so that Caption can find it, and
 * Panel adds a CanvasGroup for ShowPanel to switch.
 */
#include "shell/ui_kit.h"

namespace VlmTorvan::ui {

engine::Entity& Panel(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                      engine::Color color) {
    engine::Entity& e = world.CreateEntity(std::move(name), parent);
    auto& image = e.AddComponent<engine::UIImage>();
    image.rect = rect;
    image.color = color;
    image.raycastTarget = true;  // a panel covers what lies beneath it
    e.AddComponent<engine::CanvasGroup>();
    return e;
}

engine::UIText& Label(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                      std::string text, float fontSize, engine::TextAlign align) {
    auto& label = world.CreateEntity(std::move(name), parent).AddComponent<engine::UIText>();
    label.rect = rect;
    label.text = std::move(text);
    label.fontSize = fontSize;
    label.align = align;
    return label;
}

engine::UIButton& Button(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                         std::string caption, std::function<void()> onClick) {
    engine::Entity& e = world.CreateEntity(std::move(name), parent);
    auto& button = e.AddComponent<engine::UIButton>();
    button.rect = rect;
    // An empty function is not added as a listener, since calling one would throw.
    if (onClick) button.onClick.AddListener(std::move(onClick));
    // The label's rectangle starts at 0, 0 and has the button's size, which centres the caption on
    // it.
    Label(world, &e, "Text", {0, 0, rect.width, rect.height}, std::move(caption), 18, engine::TextAlign::Center);
    return button;
}

engine::UIInputField& Field(engine::World& world, engine::Entity* parent, std::string name, engine::Rect rect,
                            std::string placeholder, bool password) {
    auto& field = world.CreateEntity(std::move(name), parent).AddComponent<engine::UIInputField>();
    field.rect = rect;
    field.placeholder = std::move(placeholder);
    // The limit of 64 characters holds for password fields too.
    field.characterLimit = 64;
    if (password) field.contentType = engine::UIInputField::ContentType::Password;
    return field;
}

// Null when the button has no Text child, or that child has no UIText.
engine::UIText* Caption(engine::UIButton& button) {
    engine::Entity* text = button.entity().FindChild("Text");
    return text ? text->GetComponent<engine::UIText>() : nullptr;
}

// Sets the group, if there is one, and the entity's active state together, so the two agree.
void ShowPanel(engine::Entity& panel, bool shown) {
    if (auto* group = panel.GetComponent<engine::CanvasGroup>()) group->Show(shown);
    panel.SetActive(shown);
}

}  // namespace VlmTorvan::ui
