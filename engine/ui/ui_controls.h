// The UI's controls: UIButton, UIToggle with UIToggleGroup, UISlider, UIDropdown and
// UIInputField (plain or password). Each keeps its value, changes it on pointer and keyboard
// input routed by the UISystem, and tells its listeners. Setting a value from code tells the
// listeners too, unless the ...WithoutNotify form is used; a value that does not change tells
// nobody. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ui/ui_element.h"
#include "engine/ui/ui_event.h"

namespace engine {

class UIButton : public UIElement {
  public:
    UIEvent<> onClick;
    // Presses the button as a click would (nothing when not interactable).
    bool Press();

    void OnPointerClick(const PointerEvent&) override { Press(); }
};

class UIToggle;

// At most one toggle of a group is on; with allowSwitchOff false, clicking the one that is on
// keeps it on.
class UIToggleGroup : public Component {
  public:
    bool allowSwitchOff = false;
    UIToggle* ActiveToggle() const;

  private:
    friend class UIToggle;
    std::vector<Ref<UIToggle>> members_;
};

class UIToggle : public UIElement {
  public:
    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    // Joins a group (null leaves it).
    void SetGroup(UIToggleGroup* group);
    UIToggleGroup* group() const { return group_.Get(); }
    UIEvent<bool> onValueChanged;

    void OnPointerClick(const PointerEvent&) override;

  private:
    void Set(bool on, bool notify);
    bool isOn_ = false;
    Ref<UIToggleGroup> group_;
};

class UISlider : public UIElement {
  public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;

    float value() const { return value_; }
    // Clamped to the range (and rounded with wholeNumbers).
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    // Where the value sits in the range, 0..1.
    float normalizedValue() const;
    UIEvent<float> onValueChanged;

    void OnPointerDown(const PointerEvent& e) override { Drag(e); }
    void OnDrag(const PointerEvent& e) override { Drag(e); }
    bool HandlesDrag() const override { return true; }

  private:
    void Drag(const PointerEvent& e);
    void Set(float value, bool notify);
    float value_ = 0;
};

// A choice among texts. A click opens the list below the control; a click on an item picks it
// and closes the list; a click elsewhere closes it.
class UIDropdown : public UIElement {
  public:
    std::vector<std::string> options;
    float itemHeight = 30;

    int value() const { return value_; }
    // Out-of-range indexes are ignored.
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    const std::string* selectedText() const;
    bool isExpanded() const { return expanded_; }
    void Show() { expanded_ = IsInteractable(); }
    void Hide() { expanded_ = false; }
    // Canvas rectangle of an option of the open list.
    Rect ItemRect(int index) const;
    UIEvent<int> onValueChanged;

    bool HitTest(Vec2 point) const override;
    void OnPointerClick(const PointerEvent& e) override;

  private:
    void Set(int index, bool notify);
    int value_ = 0;
    bool expanded_ = false;
};

class UIInputField : public UIElement {
  public:
    enum class ContentType { Standard, Password, IntegerNumber };

    ContentType contentType = ContentType::Standard;
    // Most characters (code points) kept; 0 for no limit.
    int characterLimit = 0;
    std::string placeholder;

    const std::string& text() const { return text_; }
    // Cut to the limit (and, for numbers, to what is allowed).
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    // What is drawn: the text, or one '*' per character for passwords.
    std::string displayText() const;
    bool isFocused() const { return focused_; }
    UIEvent<const std::string&> onValueChanged;
    // Editing ended (focus lost or Return pressed) with this text.
    UIEvent<const std::string&> onEndEdit;

    bool WantsFocus() const override { return true; }
    void OnFocus(bool focused) override;
    void OnText(std::string_view utf8) override;
    void OnKey(Key key) override;

  private:
    void Set(std::string text, bool notify);
    std::string Allowed(std::string_view utf8) const;
    std::string text_;
    bool focused_ = false;
};

}  // namespace engine
