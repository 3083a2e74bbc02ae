#pragma once
// A label whose text is a key of the text tables (with an optional plain suffix), looked up
// every frame, so a change of language shows at once on every screen.

#include <string>

#include "engine/component.h"
#include "engine/ui/ui_text.h"

namespace VlmTorvan {

class LocalizedText : public engine::Component {
  public:
    std::string key;     // empty: the label keeps whatever text it was given
    std::string suffix;  // appended as is (a number, a server's message)

    // Shows a key (and suffix) in the label from now on.
    static void Set(engine::UIText& label, std::string key, std::string suffix = {});
    // Shows a plain text, no longer translated.
    static void SetPlain(engine::UIText& label, std::string text);

  protected:
    void Awake() override { Refresh(); }
    void LateUpdate() override { Refresh(); }

  private:
    void Refresh();
};

}  // namespace VlmTorvan
