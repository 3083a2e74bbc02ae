#pragma once
// The settings page: graphics quality, volume, sound on or off, the language (English or
// Turkish, switched at once), the version, and the tutorial and support links. Each change is
// applied and stored in the device's settings.

#include <string>

#include "engine/component.h"
#include "engine/ui/ui_controls.h"

namespace VlmTorvan {

inline constexpr const char* kTutorialUrl = "https://vlmtorvan.example/tutorial";
inline constexpr const char* kSupportUrl = "https://vlmtorvan.example/support";

class SettingsPage : public engine::Component {
  public:
    engine::UIToggle* qualityLow = nullptr;     // level 0
    engine::UIToggle* qualityMedium = nullptr;  // level 2
    engine::UIToggle* qualityHigh = nullptr;    // level 3
    engine::UISlider* volume = nullptr;
    engine::Entity* soundOnMarker = nullptr;
    engine::Entity* soundOffMarker = nullptr;
    engine::UIDropdown* language = nullptr;  // 0 English, 1 Turkish
    engine::Entity* keptHidden = nullptr;

    void QualityGraphic(int level);
    void VolumeSet(float value);
    void AudioSet(bool on);
    void LanguageChange(int item);
    void TutorialButton();
    // The support page, with the public account id when logged in: never the session token,
    // e-mail or password, which a URL would leak into histories and logs.
    void EmailSupportButton();
    std::string SupportUrl() const;

  protected:
    void Start() override;
    void Update() override;

  private:
    void ShowSound(bool on);
};

SettingsPage& BuildSettingsPage(engine::World& world, engine::Entity& parent);

}  // namespace VlmTorvan
