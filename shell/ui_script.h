#pragma once
// UI scripts: a text file of steps that drive the screens by UI path, as a player would, and
// check what they show. One step a line ("#" starts a comment):
//   click PATH              press a button (waits until it can be pressed; a row of a scroll
//                           list is scrolled into view first, as a player would)
//   type PATH TEXT          type into a field (waits until it takes focus)
//   choose PATH INDEX       pick an item of a drop-down
//   wait-text PATH TEXT     wait until the text at PATH contains TEXT
//   wait-shown PATH         wait until PATH is shown
//   expect PATH TEXT        the text at PATH contains TEXT now
//   expect-not PATH TEXT    it does not
//   expect-hidden PATH      PATH is not shown now
//   remember PATH           keep the text at PATH ...
//   expect-remembered PATH  ... and check later that it shows the same
//   screenshot FILE         save the next drawn frame
//   wait SECONDS            let time pass
// "${NAME}" in a line is replaced by the variable NAME (the program sets RUN to a word unique
// to the run, for fresh account names). Every wait ends after `stepTimeout` seconds.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

namespace VlmTorvan {

struct ScriptStep {
    int line = 0;
    std::string command;
    std::string path;  // or the file, or the seconds
    std::string text;
};

struct ParsedScript {
    std::vector<ScriptStep> steps;
    std::vector<std::string> errors;  // "line N: ..."
};

ParsedScript ParseScript(std::string_view text, const std::map<std::string, std::string>& variables);

class UIScriptRunner : public engine::Component {
  public:
    std::vector<ScriptStep> steps;
    double stepTimeout = 30;
    std::function<bool(const std::string& file, std::string* error)> screenshot;
    std::function<void(const std::string&)> print;

    bool finished() const { return finished_; }
    bool failed() const { return failed_; }

  protected:
    void Update() override;

  private:
    // True when the step is done; sets failed_ on a failure.
    bool Run(const ScriptStep& step, bool timedOut);
    void Fail(const ScriptStep& step, const std::string& why);
    std::string TextAt(const std::string& path) const;
    void ScrollIntoView(const std::string& path) const;
    std::map<std::string, std::string> remembered_;
    size_t next_ = 0;
    double stepStart_ = -1;
    bool screenshotDue_ = false;
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace VlmTorvan
