/*
 * Turns script text into steps and plays them against the UI, at most one step a frame. Parsing
 * fills in the variables first, then splits the line and checks its arguments; a line with a
 * mistake adds an error and no step, so the steps alone do not tell that a script is incomplete.
 * Each update tries the current step: false from Run means the same step is tried again next
 * frame, and true moves on. The time of a step's first try and the failure flag are shared between
 * the tries. When the steps run out or one has failed, the next update reports the result and
 * quits the application.
 */
#include "shell/ui_script.h"

#include <fmt/format.h>

#include <charconv>
#include <set>

#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_scroll_list.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"

namespace VlmTorvan {
namespace {

// A new step needs an entry in one of these two sets as well as a branch in Run, or parsing
// refuses it as unknown. The transparent std::less<> lets contains take a string_view without
// building a string.
const std::set<std::string, std::less<>> kPathAndText = {"type", "wait-text", "expect", "expect-not", "choose"};
// These take the whole rest of the line as their one argument, so it may hold spaces: "click A B"
// has the path "A B". In the set above, the path ends at the first blank.
const std::set<std::string, std::less<>> kPathOnly = {"click",  "wait-shown", "expect-hidden",    "screenshot",
                                                      "wait",   "remember",   "expect-remembered"};

// The result points into the caller's characters. Dropping '\r' makes files with Windows line ends
// parse like the others.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The first word and the rest of the line.
std::pair<std::string_view, std::string_view> Split(std::string_view s) {
    s = Trim(s);
    const size_t space = s.find_first_of(" \t");
    if (space == std::string_view::npos) return {s, {}};
    return {s.substr(0, space), Trim(s.substr(space + 1))};
}

// Substituted values go straight to the output and are not scanned again, so a value that itself
// holds "${" stays as it is and cannot loop. On a mistake the result is empty and error is set.
std::string Expand(std::string_view line, const std::map<std::string, std::string>& variables, std::string& error) {
    std::string out;
    while (true) {
        const size_t start = line.find("${");
        if (start == std::string_view::npos) break;
        const size_t end = line.find('}', start);
        if (end == std::string_view::npos) {
            error = "\"${\" without \"}\"";
            return {};
        }
        out.append(line.substr(0, start));
        // The 2 is the length of "${". In "x${RUN}" start is 1 and end is 6, so the name has 6 - 1
        // - 2 = 3 characters.
        const std::string name(line.substr(start + 2, end - start - 2));
        auto it = variables.find(name);
        if (it == variables.end()) {
            error = "unknown variable \"" + name + "\"";
            return {};
        }
        out += it->second;
        line.remove_prefix(end + 1);
    }
    out.append(line);
    return out;
}

// The whole text must be a number: for "1.5s" the parser stops at the "s" and the end test refuses
// it. The range test also turns away infinity and NaN, since comparisons with NaN are false.
bool ParseNumber(std::string_view text, double& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 3600;
}

}  // namespace

// Goes on after a mistake, so one call reports the errors of all lines. Blank and comment lines
// are counted too, which keeps the numbers equal to those in an editor.
ParsedScript ParseScript(std::string_view text, const std::map<std::string, std::string>& variables) {
    ParsedScript script;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t eol = text.find('\n');
        std::string_view raw = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        raw = Trim(raw);
        // Tested before the variables are filled in, so a comment may hold an unclosed "${". A "#"
        // further along a line is ordinary text.
        if (raw.empty() || raw.front() == '#') continue;
        std::string error;
        // The views command and rest point into this string, so it must outlive them; the step
        // keeps copies.
        const std::string line = Expand(raw, variables, error);
        auto fail = [&](const std::string& why) { script.errors.push_back(fmt::format("line {}: {}", number, why)); };
        if (!error.empty()) {
            fail(error);
            continue;
        }
        auto [command, rest] = Split(line);
        ScriptStep step{number, std::string(command), {}, {}};
        if (kPathAndText.contains(command)) {
            auto [path, words] = Split(rest);
            if (path.empty() || words.empty()) {
                fail(fmt::format("\"{}\" needs a path and a text", command));
                continue;
            }
            step.path = path;
            step.text = words;
            double index = 0;
            if (command == "choose" && !ParseNumber(step.text, index)) {
                fail("\"choose\" needs an item number");
                continue;
            }
        } else if (kPathOnly.contains(command)) {
            if (rest.empty()) {
                fail(fmt::format("\"{}\" needs a {}", command, command == "wait" ? "number of seconds" : "path"));
                continue;
            }
            step.path = rest;
            double seconds = 0;
            if (command == "wait" && !ParseNumber(step.path, seconds)) {
                fail("\"wait\" needs seconds from 0 to 3600");
                continue;
            }
        } else {
            fail(fmt::format("unknown step \"{}\"", command));
            continue;
        }
        script.steps.push_back(std::move(step));
    }
    return script;
}

// Looks for a label, then an input field, then a child "Text" such as ui::Button makes. A missing
// entity and an empty text both give an empty string.
std::string UIScriptRunner::TextAt(const std::string& path) const {
    engine::Entity* e = world().Find(path);
    if (!e) return {};
    if (auto* text = e->GetComponent<engine::UIText>()) return text->text;
    if (auto* field = e->GetComponent<engine::UIInputField>()) return field->text();
    if (engine::Entity* caption = e->FindChild("Text"))
        if (auto* text = caption->GetComponent<engine::UIText>()) return text->text;
    return {};
}

void UIScriptRunner::ScrollIntoView(const std::string& path) const {
    engine::Entity* e = world().Find(path);
    auto* element = e ? e->GetComponent<engine::UIElement>() : nullptr;
    if (!element) return;
    for (engine::Entity* up = e->parent(); up; up = up->parent()) {
        auto* list = up->GetComponent<engine::UIScrollList>();
        if (!list) continue;
        const engine::Rect view = list->ScreenRect(), r = element->ScreenRect();
        // Moves the row just inside the nearest list above it, plus the padding. With a view from
        // 100 to 300 and padding 10, a row at 80 scrolls by 100 - 80 + 10 = 30; a row ending at
        // 330 scrolls by -(330 - 300 + 10) = -40.
        if (r.y < view.y) list->ScrollBy(view.y - r.y + list->padding);
        else if (r.y + r.height > view.y + view.height) list->ScrollBy(-(r.y + r.height - view.y - view.height + list->padding));
        return;
    }
}

void UIScriptRunner::Fail(const ScriptStep& step, const std::string& why) {
    failed_ = true;
    if (print) print(fmt::format("script: line {}: {} {} failed: {}", step.line, step.command, step.path, why));
}

bool UIScriptRunner::Run(const ScriptStep& step, bool timedOut) {
    engine::UISystem& ui = world().Service<engine::UISystem>();
    const std::string& c = step.command;
    // The condition is tested before the timeout, so a step that succeeds on its last try still
    // passes. A timeout also returns false; only failed_ tells it from waiting.
    auto waitFor = [&](bool done, const std::string& why) {
        if (done) return true;
        if (timedOut) Fail(step, why);
        return false;
    };
    if (c == "click") {
        ScrollIntoView(step.path);
        return waitFor(ui.Click(step.path), "nothing to press there");
    }
    if (c == "remember") {
        remembered_[step.path] = TextAt(step.path);
        return true;
    }
    if (c == "expect-remembered") {
        const std::string shown = TextAt(step.path);
        auto it = remembered_.find(step.path);
        if (it == remembered_.end()) Fail(step, "nothing remembered for it");
        else if (it->second != shown) Fail(step, "it shows \"" + shown + "\", not \"" + it->second + "\"");
        return true;
    }
    if (c == "type") return waitFor(ui.Type(step.path, step.text), "no field takes the text there");
    if (c == "choose") {
        auto* dropdown = ui.Find<engine::UIDropdown>(step.path);
        if (!waitFor(dropdown && dropdown->IsInteractable(), "no drop-down there")) return false;
        const int index = std::stoi(step.text);
        // Fails at once, since the check is not part of the waiting.
        if (index >= static_cast<int>(dropdown->options.size())) {
            Fail(step, "no such item");
            return false;
        }
        // The item is clicked after the drop-down itself. If the value has not changed by then,
        // both clicks are repeated on the next frame.
        ui.Click(step.path);
        ui.ClickAt(dropdown->ItemRect(index).center());
        return waitFor(dropdown->value() == index, "the item was not picked");
    }
    if (c == "wait-text") {
        const std::string shown = TextAt(step.path);
        return waitFor(shown.find(step.text) != std::string::npos, "it shows \"" + shown + "\"");
    }
    if (c == "wait-shown") return waitFor(world().Find(step.path) != nullptr, "not shown");
    if (c == "expect" || c == "expect-not") {
        const std::string shown = TextAt(step.path);
        if ((shown.find(step.text) != std::string::npos) != (c == "expect"))
            Fail(step, "it shows \"" + shown + "\"");
        return true;
    }
    if (c == "expect-hidden") {
        if (world().Find(step.path)) Fail(step, "it is shown");
        return true;
    }
    if (c == "wait") return world().time().realtimeSinceStartup() - stepStart_ >= std::stod(step.path);
    if (c == "screenshot") {
        // The frame drawn after this step shows the screen as it is now.
        if (!screenshotDue_) {
            screenshotDue_ = true;
            return false;
        }
        screenshotDue_ = false;
        std::string error;
        if (!screenshot) Fail(step, "no screen to save");
        else if (!screenshot(step.path, &error)) Fail(step, error);
        return true;
    }
    Fail(step, "unknown step");
    return true;
}

void UIScriptRunner::Update() {
    if (finished_) return;
    while (next_ < steps.size() && !failed_) {
        const ScriptStep& step = steps[next_];
        const double now = world().time().realtimeSinceStartup();
        if (stepStart_ < 0) stepStart_ = now;
        // "wait" is exempt because it may ask for up to 3600 seconds, far beyond the default
        // timeout of 30.
        const bool timedOut = step.command != "wait" && now - stepStart_ > stepTimeout;
        if (!Run(step, timedOut)) return;
        if (!failed_ && print) print(fmt::format("script: line {}: {} {}", step.line, step.command, step.path));
        ++next_;
        // A negative start makes the next step take its own start time on its first try.
        stepStart_ = -1;
        // Let the screens answer before the next step looks at them.
        return;
    }
    // A failing step returns above, so the end is reached one update later. An empty script passes
    // with 0 steps.
    finished_ = true;
    if (print) print(failed_ ? "script: failed" : fmt::format("script: passed ({} steps)", steps.size()));
    world().application().Quit();
}

}  // namespace VlmTorvan
