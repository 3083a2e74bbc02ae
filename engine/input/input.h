// Input: the keyboard, mouse and touch state of one World (World::Service<Input>()), read by
// game code through keys, named buttons ("Jump", "Fire1", "Fire2", "Fire3") and named axes
// ("Horizontal", "Vertical"). Sources — the window, a script, a test, a bot — feed events with
// the Press/Release/Move/Touch calls; the events take effect at the start of the next frame,
// so one frame sees one consistent state. Main thread only.
//
// Presses are latched for the fixed step: inside FixedUpdate, a key pressed since the last
// fixed step reads as down (and as held, even if it was already released) until a fixed step
// has run, however many frames pass without one. Outside the fixed step, "down" and "up" mean
// "in this frame".
//
// Screen positions are pixels from the bottom-left corner of the view, y up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/keys.h"
#include "engine/math.h"

namespace engine {

class World;

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int fingerId = 0;
    Vec2 position{};
    Vec2 deltaPosition{};
    TouchPhase phase = TouchPhase::Began;
};

// A named axis driven by keys: raw values are -1, 0 or 1; the smoothed value moves towards the
// raw one at `sensitivity` per second, falls back to 0 at `gravity` per second, and with `snap`
// jumps to 0 first when the direction reverses.
struct AxisBinding {
    std::vector<Key> negative;
    std::vector<Key> positive;
    float sensitivity = 3;
    float gravity = 3;
    bool snap = true;
};

class Input {
  public:
    explicit Input(World& world);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // --- reading ----------------------------------------------------------------------------
    bool GetKey(Key key) const;
    bool GetKeyDown(Key key) const;
    bool GetKeyUp(Key key) const;
    // Unknown names read as not pressed and are logged once.
    bool GetButton(std::string_view button) const;
    bool GetButtonDown(std::string_view button) const;
    bool GetButtonUp(std::string_view button) const;
    float GetAxis(std::string_view axis) const;
    float GetAxisRaw(std::string_view axis) const;
    bool GetMouseButton(int button) const { return GetKey(MouseKey(button)); }
    bool GetMouseButtonDown(int button) const { return GetKeyDown(MouseKey(button)); }
    bool GetMouseButtonUp(int button) const { return GetKeyUp(MouseKey(button)); }
    bool anyKey() const;
    bool anyKeyDown() const;

    // The pointer: the mouse, or the last touch that moved.
    Vec2 mousePosition() const { return pointer_; }
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return static_cast<int>(touches_.size()); }
    // Text typed in this frame (UTF-8).
    const std::string& inputString() const { return text_; }
    // Mouse wheel notches turned in this frame: y > 0 away from the user (up), x > 0 right.
    Vec2 mouseScrollDelta() const { return scroll_; }

    // --- feeding ----------------------------------------------------------------------------
    void PressKey(Key key);
    void ReleaseKey(Key key);
    void MovePointer(Vec2 screen);
    void TypeText(std::string_view utf8);
    void ScrollWheel(Vec2 notches);
    void BeginTouch(int fingerId, Vec2 screen);
    void MoveTouch(int fingerId, Vec2 screen);
    void EndTouch(int fingerId);
    // Releases everything held (the window lost focus).
    void ReleaseAll();
    // Called at the start of every frame, before the queued events apply: where a window
    // polls its events or a script injects its own.
    void AddSource(std::function<void(Input&)> poll) { sources_.push_back(std::move(poll)); }

    // --- configuration ----------------------------------------------------------------------
    void BindButton(std::string name, std::vector<Key> keys) {
        buttons_[std::move(name)] = std::move(keys);
    }
    void BindAxis(std::string name, AxisBinding binding);

    static Key MouseKey(int button);

  private:
    struct KeyState {
        bool held = false;
        int64_t downFrame = -1;
        int64_t upFrame = -1;
        bool fixedDown = false;  // latched until a fixed step has run
        bool fixedUp = false;
    };
    struct Axis {
        AxisBinding binding;
        float value = 0;
    };
    struct Event {
        enum Kind { Press, Release, Pointer, Text, Scroll, TouchBegin, TouchMove, TouchEnd } kind;
        Key key = Key::None;
        Vec2 position{};
        int finger = 0;
        std::string text{};
    };

    void BeginFrame();
    void Apply(const Event& event);
    void EndFixedStep();
    const std::vector<Key>* Button(std::string_view name) const;
    const Axis* FindAxis(std::string_view name) const;
    float Raw(const AxisBinding& binding) const;
    bool HeldForReader(const KeyState& state) const;
    int64_t frame() const;

    World& world_;
    KeyState keys_[kKeyCount];
    std::map<std::string, std::vector<Key>, std::less<>> buttons_;
    std::map<std::string, Axis, std::less<>> axes_;
    std::vector<Event> queue_;
    std::vector<std::function<void(Input&)>> sources_;
    std::vector<Touch> touches_;
    Vec2 pointer_{};
    std::string text_;
    Vec2 scroll_{};
    mutable std::set<std::string, std::less<>> reportedUnknown_;
};

}  // namespace engine
