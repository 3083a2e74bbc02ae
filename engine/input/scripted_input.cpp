/*
 * Runs scheduled actions from a source that Input polls once per frame. Scheduling calls and the
 * source share one table, whose counter rises before the look-up, making the first polled frame
 * number 1.
 */
#include "engine/input/scripted_input.h"

namespace engine {

ScriptedInput::ScriptedInput(Input& input) : table_(std::make_shared<Timetable>()) {
    input.AddSource([table = table_](Input& in) {
        ++table->frame;
        auto [first, last] = table->actions.equal_range(table->frame);
        for (auto it = first; it != last; ++it) it->second(in);
        // Actions run once; one added for a frame already passed never runs.
        table->actions.erase(first, last);
    });
}

void ScriptedInput::At(int64_t frame, std::function<void(Input&)> action) {
    table_->actions.emplace(frame, std::move(action));
}

void ScriptedInput::PressAt(int64_t frame, Key key) {
    At(frame, [key](Input& in) { in.PressKey(key); });
}

void ScriptedInput::ReleaseAt(int64_t frame, Key key) {
    At(frame, [key](Input& in) { in.ReleaseKey(key); });
}

void ScriptedInput::HoldAt(int64_t frame, Key key, int64_t frames) {
    PressAt(frame, key);
    ReleaseAt(frame + frames, key);
}

}  // namespace engine
