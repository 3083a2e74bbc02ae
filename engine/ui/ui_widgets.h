// The UI kit's composite widgets: progress bars, spinners, tooltips, tabs and message boxes.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ui/ui_element.h"
#include "engine/ui/ui_event.h"

namespace engine {

class UIProgressBar : public UIElement {
  public:
    UIProgressBar() { raycastTarget = false; }

    float value() const { return value_; }
    // Clamped to 0..1.
    void SetValue(float value);
    Color fillColor = Color::Green();
    Color backColor{0.2f, 0.2f, 0.2f, 1};

  private:
    float value_ = 0;
};

// A "busy" indicator; it turns while spinning.
class UISpinner : public UIElement {
  public:
    UISpinner() { raycastTarget = false; }

    bool spinning = true;
    float degreesPerSecond = 360;
    float angle() const { return angle_; }

  protected:
    void Update() override;

  private:
    float angle_ = 0;
};

// Text shown near the pointer after it has rested on the tooltip's element for `delay` seconds.
// Put it on the entity of the element it explains; the UISystem tells it about hovering.
class UITooltip : public Component {
  public:
    std::string text;
    float delay = 0.5f;
    bool isShown() const { return shown_; }

  protected:
    void Update() override;

  private:
    friend class UISystem;
    bool hovered_ = false;
    bool shown_ = false;
    double hoverStart_ = 0;
};

// A row of tab headers across the element's rectangle, each showing one page entity.
class UITabs : public UIElement {
  public:
    struct Tab {
        std::string title;
        Ref<Entity> page;
    };
    std::vector<Tab> tabs;

    int selected() const { return selected_; }
    // Activates the page of `index` and deactivates the others; out of range is ignored.
    void Select(int index);
    Rect HeaderRect(int index) const;
    UIEvent<int> onValueChanged;

    void OnPointerClick(const PointerEvent& e) override;

  private:
    int selected_ = -1;
};

// An on-screen stick for touch controls: pressing and dragging inside its rectangle moves the
// knob from the centre, up to `radius`; x and y are the knob's offset over the radius
// (-1..1) and magnitude its length (0..1). Released, the knob goes back to the centre when
// `recenter` is set and stays where it was otherwise.
class UIJoystick : public UIElement {
  public:
    float radius = 60;
    bool recenter = true;

    float x() const { return knob_.x / radius; }
    float y() const { return knob_.y / radius; }
    float magnitude() const { return knob_.Length() / radius; }
    bool pressed() const { return pressed_; }
    // The knob's offset from the centre, in canvas pixels.
    Vec2 knob() const { return knob_; }

    void OnPointerDown(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override { MoveKnob(e); }
    bool HandlesDrag() const override { return true; }
    void OnPointerUp(const PointerEvent& e) override;

  private:
    void MoveKnob(const PointerEvent& e);
    Vec2 knob_{};
    bool pressed_ = false;
};

// A modal box: a panel covering the canvas that blocks everything below it, with a title, a
// message and a row of buttons built as child entities named "Title", "Message" and after
// each button's label, so a screen or a test can press them by name.
class UIMessageBox : public UIElement {
  public:
    using Answer = std::function<void(int button)>;

    // Shows the box (activating its entity); `answer` gets the index of the pressed button,
    // after which the box hides itself. Showing again replaces the previous question.
    void Show(std::string title, std::string message, std::vector<std::string> buttons = {"OK"},
              Answer answer = {});
    void Hide();
    bool isShown() const { return entity().activeSelf() && shown_; }
    bool IsModal() const override { return isShown(); }
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }

  private:
    void Clear();
    std::string title_;
    std::string message_;
    std::vector<Ref<Entity>> parts_;
    bool shown_ = false;
};

}  // namespace engine
