/*
 * Builds the settings page and ties its controls to the engine's services and the device's
 * settings. BuildSettingsPage creates the component, hands it pointers to the controls and makes
 * the controls call its change methods. Start goes the other way: it applies the stored values and
 * sets the controls to match without notifying, so that loading does not pass for a change by the
 * player. Quality, volume and sound are written to the settings here, while the language is handed
 * to the localization service.
 */
#include "shell/settings_page.h"

#include "engine/audio/audio_system.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "platform/protocol/crypto.h"
#include "shell/account_session.h"
#include "shell/localized_text.h"
#include "shell/login_scene.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

// A setting that has no stored value gets its default written here: quality 0, volume 1 and sound
// on. The control pointers may be null, so each is tested before use.
void SettingsPage::Start() {
    engine::SettingsStore& settings = world().settings();
    auto& audio = world().Service<engine::AudioSystem>();
    if (!settings.HasKey("settingsQuality")) {
        QualityGraphic(0);
    } else {
        const int level = settings.GetInt("settingsQuality");
        world().application().SetQualityLevel(level);
        // Only the three offered levels have a toggle; another stored level switches none on.
        engine::UIToggle* on = level == 0 ? qualityLow : level == 2 ? qualityMedium : level == 3 ? qualityHigh : nullptr;
        // With a stored level 3 the high toggle goes on and the others off; with level 1 the
        // pointer is null and all three go off. Notifying would call QualityGraphic and store the
        // level again.
        for (engine::UIToggle* t : {qualityLow, qualityMedium, qualityHigh})
            if (t) t->SetIsOnWithoutNotify(t == on);
    }
    if (!settings.HasKey("settingsVolumeValue")) {
        audio.SetVolume(1);
        settings.SetFloat("settingsVolumeValue", 1.0f);
    }
    // The read comes after the default is written, so a first run and a later one take the same
    // path from here.
    const float stored = settings.GetFloat("settingsVolumeValue", 1.0f);
    audio.SetVolume(stored);
    if (volume) volume->SetValueWithoutNotify(stored);
    if (!settings.HasKey("settingsAudio")) {
        audio.SetPaused(false);
        settings.SetInt("settingsAudio", 1);
    }
    // The sound is stored as 1 or 0, and any other number also counts as on. The audio system
    // takes the opposite, paused or not.
    const bool soundOn = settings.GetInt("settingsAudio", 1) != 0;
    audio.SetPaused(!soundOn);
    ShowSound(soundOn);
    // The numbers are positions in the dropdown's option list. A language other than Turkish is
    // shown as English.
    if (language) language->SetValueWithoutNotify(world().localization().language() == "Turkish" ? 1 : 0);
}

// Runs each frame, so the version label is found by name and keptHidden is switched off again
// whenever something else has shown it. The label's entity must carry a UIText.
void SettingsPage::Update() {
    if (engine::Entity* e = entity().FindChild("ClientVersionSetting"))
        e->GetComponent<engine::UIText>()->text = std::string("V: ") + kClientVersion;
    if (keptHidden) keptHidden->SetActive(false);
}

void SettingsPage::QualityGraphic(int level) {
    world().application().SetQualityLevel(level);
    world().settings().SetInt("settingsQuality", level);
}

void SettingsPage::VolumeSet(float value) {
    world().Service<engine::AudioSystem>().SetVolume(value);
    world().settings().SetFloat("settingsVolumeValue", value);
}

// Turning the sound off pauses the audio and leaves the volume setting alone, so turning it on
// again brings back the same loudness.
void SettingsPage::AudioSet(bool on) {
    world().Service<engine::AudioSystem>().SetPaused(!on);
    world().settings().SetInt("settingsAudio", on ? 1 : 0);
    ShowSound(on);
}

void SettingsPage::ShowSound(bool on) {
    if (soundOnMarker) soundOnMarker->SetActive(on);
    if (soundOffMarker) soundOffMarker->SetActive(!on);
}

// Item 1 is Turkish; any other number selects English.
void SettingsPage::LanguageChange(int item) {
    world().localization().SetLanguage(item == 1 ? "Turkish" : "English");
}

void SettingsPage::TutorialButton() { world().application().OpenURL(kTutorialUrl); }

// Without a logged-in user the plain address is returned. Otherwise the account id follows in
// Base64 as the id parameter.
std::string SettingsPage::SupportUrl() const {
    VelmoraUser* user = world().Service<AccountSession>().user();
    if (!user) return kSupportUrl;
    return std::string(kSupportUrl) + "?id=" + Velmora::Base64Encode(user->id());
}

void SettingsPage::EmailSupportButton() { world().application().OpenURL(SupportUrl()); }

// The listeners below keep a reference to the component. It sits on the page entity, the parent of
// the controls that hold those listeners.
SettingsPage& BuildSettingsPage(engine::World& world, engine::Entity& parent) {
    using engine::TextAlign;
    engine::Entity& page = ui::Panel(world, &parent, "Settings", {240, 60, 800, 580});
    auto& settings = page.AddComponent<SettingsPage>();
    // Row labels share the left edge and differ in height. The text starts empty because
    // LocalizedText supplies it from the key.
    auto label = [&](const char* name, const char* key, float y) {
        LocalizedText::Set(ui::Label(world, &page, name, {40, y, 220, 36}, "", 20), key);
    };
    LocalizedText::Set(ui::Label(world, &page, "Title", {0, 520, 800, 44}, "", 28, TextAlign::Center), "SettingsTitle");

    label("QualityLabel", "QualityTitle", 450);
    auto& group = page.AddComponent<engine::UIToggleGroup>();
    auto quality = [&](const char* name, const char* key, float x, int level) -> engine::UIToggle* {
        auto& t = world.CreateEntity(name, &page).AddComponent<engine::UIToggle>();
        t.rect = {x, 455, 26, 26};
        t.SetGroup(&group);
        // A toggle that goes off reports a change too. Acting on the one that goes on alone keeps
        // the deselected level from being applied.
        t.onValueChanged.AddListener([&settings, level](bool on) { if (on) settings.QualityGraphic(level); });
        LocalizedText::Set(ui::Label(world, &page, std::string(name) + "Text", {x + 32, 450, 120, 36}, "", 18), key);
        return &t;
    };
    // These levels have to agree with the ones Start compares with when it picks the toggle to
    // switch on.
    settings.qualityLow = quality("QualityLow", "QualityLow", 280, 0);
    settings.qualityMedium = quality("QualityMedium", "QualityMedium", 440, 2);
    settings.qualityHigh = quality("QualityHigh", "QualityHigh", 600, 3);

    label("VolumeLabel", "VolumeTitle", 380);
    auto& slider = world.CreateEntity("Volume", &page).AddComponent<engine::UISlider>();
    slider.rect = {280, 385, 440, 26};
    slider.onValueChanged.AddListener([&settings](float v) { settings.VolumeSet(v); });
    settings.volume = &slider;

    label("SoundLabel", "SoundTitle", 310);
    auto& on = ui::Button(world, &page, "SoundOn", {280, 310, 150, 40}, "", [&settings] { settings.AudioSet(true); });
    // Caption can be dereferenced because ui::Button gives its buttons a Text child with a UIText.
    LocalizedText::Set(*ui::Caption(on), "SoundOn");
    auto& off = ui::Button(world, &page, "SoundOff", {450, 310, 150, 40}, "", [&settings] { settings.AudioSet(false); });
    LocalizedText::Set(*ui::Caption(off), "SoundOff");
    // A marker is a thin bar with the x and width of its button. It spans 302 to 306 in height,
    // which leaves a gap of 4 to the button at 310.
    auto marker = [&](const char* name, float x) {
        auto& m = world.CreateEntity(name, &page).AddComponent<engine::UIImage>();
        m.rect = {x, 302, 150, 4};
        m.color = ui::kGreen;
        return &m.entity();
    };
    settings.soundOnMarker = marker("SoundOnMarker", 280);
    settings.soundOffMarker = marker("SoundOffMarker", 450);

    label("LanguageLabel", "LanguageTitle", 240);
    auto& language = world.CreateEntity("Language", &page).AddComponent<engine::UIDropdown>();
    language.rect = {280, 240, 240, 40};
    // The order is fixed by Start and LanguageChange, which both take item 1 for Turkish.
    language.options = {"English", "Türkçe"};
    language.onValueChanged.AddListener([&settings](int item) { settings.LanguageChange(item); });
    settings.language = &language;

    auto& tutorial = ui::Button(world, &page, "Tutorial", {40, 120, 340, 48}, "", [&settings] { settings.TutorialButton(); });
    LocalizedText::Set(*ui::Caption(tutorial), "TutorialButton");
    auto& support = ui::Button(world, &page, "Support", {420, 120, 340, 48}, "", [&settings] { settings.EmailSupportButton(); });
    LocalizedText::Set(*ui::Caption(support), "SupportButton");
    // Update looks this label up by its entity name and fills in the version, so renaming it here
    // would leave it blank.
    ui::Label(world, &page, "ClientVersionSetting", {40, 20, 300, 30}, "", 16).color = ui::kMutedText;
    auto& close = ui::Button(world, &page, "Close", {620, 20, 140, 44}, "", [&page] { ui::ShowPanel(page, false); });
    LocalizedText::Set(*ui::Caption(close), "CloseButton");
    return settings;
}

}  // namespace VlmTorvan
