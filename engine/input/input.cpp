/*
 * Turns queued key, pointer, touch, text and scroll events into state that game code polls. The
 * feeding calls append to queue_, and BeginFrame, run by the World at the start of a frame, drains
 * it through Apply and then moves the smoothed axes, so a call made in mid-frame shows up one
 * frame later. Key readers answer from the same KeyState in two ways: inside a fixed step from the
 * latches that EndFixedStep clears, elsewhere from frame stamps compared with the current frame
 * count. Buttons and raw axes are lists of keys resolved through those readers, so they follow the
 * same rules.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <cmath>

#include "engine/world.h"

namespace engine {

Input::Input(World& world) : world_(world) {
    BindButton("Jump", {Key::Space});
    BindButton("Fire1", {Key::LeftControl, Key::Mouse0});
    BindButton("Fire2", {Key::LeftAlt, Key::Mouse1});
    BindButton("Fire3", {Key::LeftShift, Key::Mouse2});
    BindButton("Submit", {Key::Return});
    BindButton("Cancel", {Key::Escape});
    BindAxis("Horizontal", {{Key::LeftArrow, Key::A}, {Key::RightArrow, Key::D}});
    BindAxis("Vertical", {{Key::DownArrow, Key::S}, {Key::UpArrow, Key::W}});
    // Both callbacks capture this, so the object has to stay at one address for as long as the
    // World runs them; the deleted copy operations keep it from being copied or moved.
    world_.AddFrameCallback(FramePhase::FrameStart, [this] { BeginFrame(); });
    world_.AddFrameCallback(FramePhase::FixedStep, [this] { EndFixedStep(); });
}

// A button number outside 0 to 2 maps to Key::None, which the key readers report as not pressed,
// so callers need no range check.
Key Input::MouseKey(int button) {
    switch (button) {
        case 0:
            return Key::Mouse0;
        case 1:
            return Key::Mouse1;
        case 2:
            return Key::Mouse2;
        default:
            return Key::None;
    }
}

int64_t Input::frame() const {
    return world_.time().frameCount();
}

// --- reading --------------------------------------------------------------------------------

bool Input::HeldForReader(const KeyState& state) const {
    // A tap shorter than a fixed step still counts as held once in the fixed step.
    return state.held || (world_.time().inFixedStep() && state.fixedDown);
}

bool Input::GetKey(Key key) const {
    return key != Key::None && HeldForReader(keys_[static_cast<int>(key)]);
}

bool Input::GetKeyDown(Key key) const {
    if (key == Key::None) return false;
    const KeyState& state = keys_[static_cast<int>(key)];
    // A fixed step may run several frames after the press, when downFrame no longer matches, so it
    // reads the latch instead. A press and release applied in one frame stamp both downFrame and
    // upFrame, so outside the fixed step down and up both read true in that frame while GetKey
    // reads false.
    return world_.time().inFixedStep() ? state.fixedDown : state.downFrame == frame();
}

bool Input::GetKeyUp(Key key) const {
    if (key == Key::None) return false;
    const KeyState& state = keys_[static_cast<int>(key)];
    return world_.time().inFixedStep() ? state.fixedUp : state.upFrame == frame();
}

const std::vector<Key>* Input::Button(std::string_view name) const {
    auto it = buttons_.find(name);
    if (it != buttons_.end()) return &it->second;
    // The insertion result tells whether the name is new, which keeps a query repeated every frame
    // from flooding the log. FindAxis shares the set, so a name logged by one lookup is not logged
    // again by the other.
    if (reportedUnknown_.emplace(name).second)
        world_.log().Error("input: unknown button '{}'", name);
    return nullptr;
}

bool Input::GetButton(std::string_view button) const {
    const auto* keys = Button(button);
    return keys && std::any_of(keys->begin(), keys->end(), [&](Key k) { return GetKey(k); });
}

bool Input::GetButtonDown(std::string_view button) const {
    const auto* keys = Button(button);
    return keys && std::any_of(keys->begin(), keys->end(), [&](Key k) { return GetKeyDown(k); });
}

bool Input::GetButtonUp(std::string_view button) const {
    const auto* keys = Button(button);
    return keys && std::any_of(keys->begin(), keys->end(), [&](Key k) { return GetKeyUp(k); });
}

const Input::Axis* Input::FindAxis(std::string_view name) const {
    auto it = axes_.find(name);
    if (it != axes_.end()) return &it->second;
    if (reportedUnknown_.emplace(name).second) world_.log().Error("input: unknown axis '{}'", name);
    return nullptr;
}

float Input::Raw(const AxisBinding& binding) const {
    auto any = [&](const std::vector<Key>& keys) {
        return std::any_of(keys.begin(), keys.end(), [&](Key k) { return GetKey(k); });
    };
    // Keys held on both sides cancel to 0, and a second key on one side adds nothing: A together
    // with LeftArrow still gives -1.
    return (any(binding.positive) ? 1.0f : 0.0f) - (any(binding.negative) ? 1.0f : 0.0f);
}

float Input::GetAxis(std::string_view axis) const {
    const Axis* a = FindAxis(axis);
    return a ? a->value : 0;
}

float Input::GetAxisRaw(std::string_view axis) const {
    const Axis* a = FindAxis(axis);
    return a ? Raw(a->binding) : 0;
}

bool Input::anyKey() const {
    // Slot 0, Key::None, is scanned too, but Apply returns before changing it, so it stays not
    // held.
    return std::any_of(std::begin(keys_), std::end(keys_),
                       [&](const KeyState& s) { return HeldForReader(s); });
}

bool Input::anyKeyDown() const {
    for (int k = 1; k < kKeyCount; ++k) {
        if (GetKeyDown(static_cast<Key>(k))) return true;
    }
    return false;
}

// --- feeding --------------------------------------------------------------------------------

void Input::PressKey(Key key) {
    queue_.push_back({Event::Press, key});
}
void Input::ReleaseKey(Key key) {
    queue_.push_back({Event::Release, key});
}
void Input::MovePointer(Vec2 screen) {
    queue_.push_back({Event::Pointer, Key::None, screen});
}
void Input::TypeText(std::string_view utf8) {
    queue_.push_back({Event::Text, Key::None, {}, 0, std::string(utf8)});
}
void Input::ScrollWheel(Vec2 notches) {
    queue_.push_back({Event::Scroll, Key::None, notches});
}
void Input::BeginTouch(int fingerId, Vec2 screen) {
    queue_.push_back({Event::TouchBegin, Key::None, screen, fingerId});
}
void Input::MoveTouch(int fingerId, Vec2 screen) {
    queue_.push_back({Event::TouchMove, Key::None, screen, fingerId});
}
void Input::EndTouch(int fingerId) {
    queue_.push_back({Event::TouchEnd, Key::None, {}, fingerId});
}

// Queues releases instead of clearing the state, so readers see an ordinary key up or ended touch
// in the next frame.
void Input::ReleaseAll() {
    for (int k = 1; k < kKeyCount; ++k) {
        if (keys_[k].held) ReleaseKey(static_cast<Key>(k));
    }
    for (const Touch& t : touches_) {
        if (t.phase != TouchPhase::Ended) EndTouch(t.fingerId);
    }
}

void Input::BindAxis(std::string name, AxisBinding binding) {
    // Binding an existing name again replaces the whole entry, so its smoothed value restarts at
    // 0.
    axes_[std::move(name)] = Axis{std::move(binding), 0};
}

// --- frame ----------------------------------------------------------------------------------

void Input::BeginFrame() {
    // Sources run before the queue is taken below, so what they feed applies in this same frame.
    for (auto& poll : sources_) poll(*this);
    text_.clear();
    scroll_ = {};
    // Touches that ended last frame go; the rest stand still until they move.
    std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
    // Clearing the delta before the events apply lets TouchMove sum up this frame's movement
    // alone.
    for (Touch& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    std::vector<Event> events;
    events.swap(queue_);
    for (const Event& e : events) Apply(e);

    auto dt = static_cast<float>(world_.time().deltaTime());
    for (auto& [name, axis] : axes_) {
        float target = Raw(axis.binding);
        float& v = axis.value;
        const AxisBinding& b = axis.binding;
        // Opposite signs give a negative product. With sensitivity 3 and dt 0.1, v = 1 and target
        // = -1 become 0 here and -0.3 below; without snap v would only fall to 0.7.
        if (b.snap && target != 0 && v * target < 0) v = 0;
        if (target != 0) {
            // The min and max stop v at the target, so a long frame cannot overshoot it. When v
            // already equals the target, the second branch leaves it there.
            v = target > v ? std::min(target, v + b.sensitivity * dt)
                           : std::max(target, v - b.sensitivity * dt);
        } else {
            v = v > 0 ? std::max(0.0f, v - b.gravity * dt) : std::min(0.0f, v + b.gravity * dt);
        }
    }
}

void Input::Apply(const Event& e) {
    auto touch = [&](int finger) {
        return std::find_if(touches_.begin(), touches_.end(),
                            [&](const Touch& t) { return t.fingerId == finger; });
    };
    switch (e.kind) {
        case Event::Press: {
            KeyState& s = keys_[static_cast<int>(e.key)];
            if (e.key == Key::None || s.held) return;  // key repeat is not a new press
            s.held = true;
            s.downFrame = frame();
            // Release leaves this latch set, which is how a tap that falls between two fixed steps
            // still reaches the next one.
            s.fixedDown = true;
            return;
        }
        case Event::Release: {
            KeyState& s = keys_[static_cast<int>(e.key)];
            if (e.key == Key::None || !s.held) return;
            s.held = false;
            s.upFrame = frame();
            s.fixedUp = true;
            return;
        }
        case Event::Pointer:
            pointer_ = e.position;
            return;
        case Event::Text:
            text_ += e.text;
            return;
        case Event::Scroll:
            scroll_ = scroll_ + e.position;
            return;
        case Event::TouchBegin:
            // A finger already in the list is left alone, so ids stay unique and the lookup has
            // one entry to find.
            if (touch(e.finger) != touches_.end()) return;
            touches_.push_back({e.finger, e.position, {}, TouchPhase::Began});
            pointer_ = e.position;
            return;
        case Event::TouchMove: {
            auto it = touch(e.finger);
            if (it == touches_.end() || it->phase == TouchPhase::Ended) return;
            // Several moves in one frame add up: (10, 0) followed by (0, 5) leaves a delta of (10,
            // 5).
            it->deltaPosition = it->deltaPosition + (e.position - it->position);
            it->position = e.position;
            // A touch that begins and moves in the same frame stays Began, so readers do not miss
            // its start.
            if (it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
            pointer_ = e.position;
            return;
        }
        case Event::TouchEnd: {
            auto it = touch(e.finger);
            // The entry stays in the list so that readers can see the Ended phase for one frame;
            // the next BeginFrame removes it.
            if (it != touches_.end()) it->phase = TouchPhase::Ended;
            return;
        }
    }
}

// Runs for each fixed step, so when one frame holds three of them only the first sees the press.
// held is untouched, so a key still down keeps reading as held in the later ones.
void Input::EndFixedStep() {
    for (KeyState& s : keys_) s.fixedDown = s.fixedUp = false;
}

}  // namespace engine
