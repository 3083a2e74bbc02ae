/*
 * Holds the state and input handling of the UI controls. Pointer and key hooks end in the same
 * private Set methods as calls from code, so filtering, clamping and the check for an unchanged
 * value apply to both. Each Set stores the new value before it invokes the event, so a listener
 * that reads the control sees the new state. Toggles also reach through their group to switch the
 * others off.
 */
#include "engine/ui/ui_controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/ui/utf8.h"

namespace engine {

// --- button ---------------------------------------------------------------------------------

bool UIButton::Press() {
    if (!IsInteractable() || !isActiveAndEnabled()) return false;
    onClick.Invoke();
    return true;
}

// --- toggle ---------------------------------------------------------------------------------

UIToggle* UIToggleGroup::ActiveToggle() const {
    for (const auto& member : members_) {
        if (UIToggle* t = member.Get(); t && t->isOn()) return t;
    }
    return nullptr;
}

void UIToggle::SetGroup(UIToggleGroup* group) {
    if (UIToggleGroup* old = group_.Get()) {
        // Also drops entries whose toggle is gone. Joining the same group again leaves no
        // duplicate, since the old entry is erased before the new one is added.
        std::erase_if(old->members_,
                      [this](const Ref<UIToggle>& m) { return m.Get() == this || !m; });
    }
    group_ = group;
    if (group) {
        group->members_.push_back(this);
        // A toggle that joins while on wins: the others are switched off, with notification.
        if (isOn_) {
            for (const auto& m : group->members_) {
                if (UIToggle* t = m.Get(); t && t != this) t->Set(false, true);
            }
        }
    }
}

void UIToggle::SetIsOn(bool on) {
    Set(on, true);
}
void UIToggle::SetIsOnWithoutNotify(bool on) {
    Set(on, false);
}

void UIToggle::Set(bool on, bool notify) {
    if (on == isOn_) return;
    isOn_ = on;
    if (on) {
        if (UIToggleGroup* g = group_.Get()) {
            for (const auto& m : g->members_) {
                // The calls made here pass false and skip this branch, so the recursion stops
                // after one level. Listeners of the toggle going off run before those of the one
                // going on.
                if (UIToggle* t = m.Get(); t && t != this) t->Set(false, notify);
            }
        }
    }
    if (notify) onValueChanged.Invoke(on);
}

void UIToggle::OnPointerClick(const PointerEvent&) {
    UIToggleGroup* g = group_.Get();
    if (isOn_ && g && !g->allowSwitchOff) return;
    SetIsOn(!isOn_);
}

// --- slider ---------------------------------------------------------------------------------

void UISlider::SetValue(float value) {
    Set(value, true);
}
void UISlider::SetValueWithoutNotify(float value) {
    Set(value, false);
}

void UISlider::Set(float value, bool notify) {
    // NaN would pass through clamp and, being unequal to everything, be stored and reported on
    // every call.
    if (std::isnan(value)) return;
    // The ends may be given in reverse, but clamp needs them in order.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    value = std::clamp(value, lo, hi);
    if (wholeNumbers) value = std::round(value);
    if (value == value_) return;
    value_ = value;
    if (notify) onValueChanged.Invoke(value);
}

float UISlider::normalizedValue() const {
    return maxValue == minValue ? 0 : (value_ - minValue) / (maxValue - minValue);
}

void UISlider::Drag(const PointerEvent& e) {
    if (rect.width <= 0) return;
    // Clamping pins a drag beyond either end to that end. With a width of 200 and a range of 0 to
    // 10, x = 50 gives t = 0.25 and the value 2.5.
    float t = std::clamp(e.local.x / rect.width, 0.0f, 1.0f);
    SetValue(minValue + t * (maxValue - minValue));
}

// --- dropdown -------------------------------------------------------------------------------

void UIDropdown::SetValue(int index) {
    Set(index, true);
}
void UIDropdown::SetValueWithoutNotify(int index) {
    Set(index, false);
}

void UIDropdown::Set(int index, bool notify) {
    if (index < 0 || index >= static_cast<int>(options.size()) || index == value_) return;
    value_ = index;
    if (notify) onValueChanged.Invoke(index);
}

const std::string* UIDropdown::selectedText() const {
    // Checked again here because options is public and may have shrunk since the value was set.
    // The pointer is into options, so changing the list can invalidate it.
    return value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[value_] : nullptr;
}

Rect UIDropdown::ItemRect(int index) const {
    Rect r = ScreenRect();
    // Items stack downwards from the control's bottom edge: with y = 100 and itemHeight 30, item 0
    // starts at 70 and item 1 at 40.
    return {r.x, r.y - itemHeight * static_cast<float>(index + 1), r.width, itemHeight};
}

bool UIDropdown::HitTest(Vec2 point) const {
    if (ScreenRect().Contains(point)) return true;
    if (!expanded_) return false;
    // The last item's rectangle gives the bottom of the list; the height is then stretched to
    // cover all items.
    Rect list = ItemRect(static_cast<int>(options.size()) - 1);
    list.height = itemHeight * static_cast<float>(options.size());
    return list.Contains(point);
}

void UIDropdown::OnPointerClick(const PointerEvent& e) {
    if (!expanded_) {
        Show();
        return;
    }
    for (int i = 0; i < static_cast<int>(options.size()); ++i) {
        // Listeners run before Hide, so they still see the list expanded.
        if (ItemRect(i).Contains(e.position)) SetValue(i);
    }
    Hide();
}

// --- input field ----------------------------------------------------------------------------

std::string UIInputField::Allowed(std::string_view utf8) const {
    std::string out;
    size_t count = 0;
    for (std::string_view cp : utf8::CodePoints(utf8)) {
        // Counts kept characters, not those read: an integer field with limit 3 turns "1a2b3c4"
        // into "123".
        if (characterLimit > 0 && count >= static_cast<size_t>(characterLimit)) break;
        if (cp.size() == 1 && std::iscntrl(static_cast<unsigned char>(cp[0]))) continue;
        if (contentType == ContentType::IntegerNumber) {
            // A minus is kept only as the first kept character, so "-1-2" becomes "-12".
            bool sign = cp == "-" && out.empty();
            if (!sign && !(cp.size() == 1 && std::isdigit(static_cast<unsigned char>(cp[0]))))
                continue;
        }
        out += cp;
        ++count;
    }
    return out;
}

void UIInputField::SetText(std::string text) {
    Set(std::move(text), true);
}
void UIInputField::SetTextWithoutNotify(std::string text) {
    Set(std::move(text), false);
}

void UIInputField::Set(std::string text, bool notify) {
    // Filtering comes before the comparison, so typing only refused characters notifies nobody.
    text = Allowed(text);
    if (text == text_) return;
    text_ = std::move(text);
    if (notify) onValueChanged.Invoke(text_);
}

std::string UIInputField::displayText() const {
    if (contentType != ContentType::Password) return text_;
    return std::string(utf8::CodePoints(text_).size(), '*');
}

void UIInputField::OnFocus(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    if (!focused) onEndEdit.Invoke(text_);
}

void UIInputField::OnText(std::string_view typed) {
    if (IsInteractable()) SetText(text_ + std::string(typed));
}

void UIInputField::OnKey(Key key) {
    if (key == Key::Backspace && IsInteractable() && !text_.empty()) SetText(utf8::DropLast(text_));
}

}  // namespace engine
