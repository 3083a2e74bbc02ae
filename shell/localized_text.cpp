/*
 * Keeps a label's translation key in a component on the label's own entity, which Set adds on
 * first use and later calls find again.
 */
#include "shell/localized_text.h"

#include "engine/entity.h"
#include "engine/world.h"

namespace VlmTorvan {

void LocalizedText::Set(engine::UIText& label, std::string key, std::string suffix) {
    auto* localized = label.entity().GetComponent<LocalizedText>();
    if (!localized) localized = &label.entity().AddComponent<LocalizedText>();
    localized->key = std::move(key);
    localized->suffix = std::move(suffix);
    localized->Refresh();
}

void LocalizedText::SetPlain(engine::UIText& label, std::string text) {
    // Without clearing the key, the next LateUpdate would overwrite the plain text; a later Set
    // can reuse the component.
    if (auto* localized = label.entity().GetComponent<LocalizedText>()) localized->key.clear();
    label.text = std::move(text);
}

void LocalizedText::Refresh() {
    if (key.empty()) return;
    if (auto* label = entity().GetComponent<engine::UIText>()) label->text = world().localization().Get(key) + suffix;
}

}  // namespace VlmTorvan
