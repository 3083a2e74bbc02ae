/*
 * Implements the widgets that keep state of their own between frames or build child entities.
 * Spinners and tooltips advance in Update, tabs and the joystick react to pointer calls, and the
 * message box creates its labels and buttons on Show and destroys them on Hide or the next Show.
 */
#include "engine/ui/ui_widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace engine {

void UIProgressBar::SetValue(float value) {
    // Clamping would let NaN through, so NaN is ignored and the old value stays.
    if (!std::isnan(value)) value_ = std::clamp(value, 0.0f, 1.0f);
}

void UISpinner::Update() {
    if (!spinning) return;
    // The remainder keeps the angle small, so float precision does not fade as it turns: 350 + 20
    // gives 10.
    angle_ = std::fmod(angle_ + degreesPerSecond * static_cast<float>(world().time().deltaTime()),
                       360.0f);
}

void UITooltip::Update() {
    // UISystem sets hovered_ and hoverStart_ at the frame start; the start time has meaning only
    // while hovered_ is true.
    shown_ = hovered_ && world().time().realtimeSinceStartup() - hoverStart_ >= delay;
}

void UITabs::Select(int index) {
    if (index < 0 || index >= static_cast<int>(tabs.size())) return;
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
        // Pages are set even when the index is already selected, which restores pages changed
        // elsewhere; only a real change calls the listeners.
        if (Entity* page = tabs[i].page.Get()) page->SetActive(i == index);
    }
    if (index == selected_) return;
    selected_ = index;
    onValueChanged.Invoke(index);
}

Rect UITabs::HeaderRect(int index) const {
    Rect r = ScreenRect();
    float width = tabs.empty() ? 0 : r.width / static_cast<float>(tabs.size());
    return {r.x + width * static_cast<float>(index), r.y, width, r.height};
}

void UITabs::OnPointerClick(const PointerEvent& e) {
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
        if (HeaderRect(i).Contains(e.position)) Select(i);
    }
}

void UIJoystick::OnPointerDown(const PointerEvent& e) {
    // Must come first, as MoveKnob ignores an unpressed stick.
    pressed_ = true;
    MoveKnob(e);
}

void UIJoystick::OnPointerUp(const PointerEvent&) {
    pressed_ = false;
    if (recenter) knob_ = {};
}

void UIJoystick::MoveKnob(const PointerEvent& e) {
    if (!pressed_ || !(radius > 0)) return;
    Vec2 offset = e.local - Vec2{rect.width / 2, rect.height / 2};
    float length = offset.Length();
    // An offset of (0, 200) with radius 50 is scaled by 0.25 to (0, 50), keeping its direction.
    knob_ = length > radius ? offset * (radius / length) : offset;
}

void UIMessageBox::Show(std::string title, std::string message, std::vector<std::string> buttons,
                        Answer answer) {
    Clear();
    title_ = std::move(title);
    message_ = std::move(message);
    entity().SetActive(true);
    shown_ = true;

    World& w = world();
    auto addText = [&](const char* name, const std::string& text, float y, float size) {
        Entity& e = w.CreateEntity(name, &entity());
        auto& label = e.AddComponent<UIText>();
        label.text = text;
        label.fontSize = size;
        label.align = TextAlign::Center;
        label.rect = {0, y, rect.width, size * 1.5f};
        parts_.push_back(&e);
    };
    addText("Title", title_, rect.height - 40, 24);
    addText("Message", message_, rect.height / 2, 18);

    const float gap = 10, width = 120, height = 36;
    // Two buttons take 2 * 130 - 10 = 250, so in a box 600 wide the row starts at x = 175.
    float total = static_cast<float>(buttons.size()) * (width + gap) - gap;
    float x = (rect.width - total) / 2;
    // One shared answer serves all the buttons, as it can be moved from only once.
    auto shared = std::make_shared<Answer>(std::move(answer));
    for (size_t i = 0; i < buttons.size(); ++i) {
        Entity& e = w.CreateEntity(buttons[i], &entity());
        auto& button = e.AddComponent<UIButton>();
        button.rect = {x + static_cast<float>(i) * (width + gap), 20, width, height};
        button.onClick.AddListener([this, shared, i] {
            // Hiding first lets the answer call Show again without the new question being closed.
            Hide();
            if (*shared) (*shared)(static_cast<int>(i));
        });
        Entity& labelEntity = w.CreateEntity("Label", &e);
        auto& label = labelEntity.AddComponent<UIText>();
        label.text = buttons[i];
        label.align = TextAlign::Center;
        label.rect = {0, 0, width, height};
        // Only the button is recorded, so removing its label relies on Destroy taking children
        // along.
        parts_.push_back(&e);
    }
}

void UIMessageBox::Hide() {
    shown_ = false;
    entity().SetActive(false);
    Clear();
}

void UIMessageBox::Clear() {
    for (const auto& part : parts_) {
        if (Entity* e = part.Get()) world().Destroy(*e);
    }
    parts_.clear();
}

}  // namespace engine
