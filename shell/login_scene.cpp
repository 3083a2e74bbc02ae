/*
 * Runs the sign-in page, from waiting for the server to showing the logged-in area. Start begins
 * the wait, and Update ends it once, either in OnStart or by giving up. OnStart shows the login
 * form or the update notice and may sign in by itself. Automatic, typed and guest logins end in
 * OnUserLogin, and a successful registration goes on through UserLogin. BuildLoginScreen creates
 * the widgets and sets the pointers that these methods use, so it must finish before Start runs.
 */
#include "shell/login_scene.h"

#include "engine/audio/audio_system.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "shell/account_session.h"
#include "shell/localized_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

AccountSession& VelmoraScene::session() const { return world().Service<AccountSession>(); }

void VelmoraScene::Start() {
    LocalizedText::SetPlain(*clientVersion, std::string("Client Version ") + kClientVersion);
    LocalizedText::Set(*serverInformation, "ServerInformationFirst");
    waitStart_ = world().time().realtimeSinceStartup();
    // A session that was not started gets no handler here; Update still runs and reports the
    // connection error after the timeout.
    if (!session().started()) return;
    // A transport error ends the session: back to the login form.
    engine::Ref<VelmoraScene> self(this);
    // The session manager keeps this callback, so it holds a reference that yields null once the
    // scene is gone.
    session().manager().onSessionLost = [self] {
        VelmoraScene* scene = self.Get();
        // Acts just while the logged-in area is showing. A loss at the login form leaves the form
        // and its status text as they are.
        if (!scene || !scene->loggedInArea->activeSelf()) return;
        ui::ShowPanel(*scene->loggedInArea, false);
        if (scene->loginPanel) ui::ShowPanel(*scene->loginPanel, true);
        LocalizedText::Set(*scene->status, "ConnectionError");
    };
}

// Leaves Waiting once and never returns to it, so a handshake that completes after the timeout is
// ignored. Success is tested before the time, so one that completes in the same frame as the
// timeout still counts.
void VelmoraScene::Update() {
    if (phase_ != Phase::Waiting) return;
    if (session().initialized()) {
        phase_ = Phase::Started;
        OnStart();
        return;
    }
    // Timed rather than counted in frames, so a fast machine waits as long as a slow one.
    if (world().time().realtimeSinceStartup() - waitStart_ < handshakeTimeout) return;
    phase_ = Phase::GaveUp;
    serverInformation->color = ui::kRed;
    LocalizedText::Set(*serverInformation, "ConnectionError");
}

void VelmoraScene::OnStart() {
    const auto& info = session().manager().serverInfo();
    // Without server information no update is demanded, and the login form is shown.
    const bool updateRequired = info && info->updateRequired;
    if (updateRequired) {
        LocalizedText::Set(*serverInformation, "UpdateRequireLang");
        if (updatePanel) ui::ShowPanel(*updatePanel, true);
    } else {
        // The connection bar stays visible when an update is required, because the label with that
        // message sits inside it.
        if (connection) connection->GetComponent<engine::CanvasGroup>()->Show(false);
        if (updatePanel) ui::ShowPanel(*updatePanel, false);
    }
    if (loginPanel) ui::ShowPanel(*loginPanel, !updateRequired);
    if (!updateRequired && servicesError) {
        // No game services on a desktop: their sign-in fails and the manual login stays.
        world().log().Info("game services: not available on this platform; manual login only");
        LocalizedText::Set(*servicesError, "ServicesUnavailable");
    }
    ApplyStoredSettings();
    if (!updateRequired && session().platform().CanAutoLogin()) {
        // A failed automatic login takes the same path as a typed one: the form is already open
        // and shows the error.
        LocalizedText::Set(*status, "LoadingLang");
        session().platform().AutoLogin<VelmoraUser>(
            [this](bool ok, const std::string& message) { OnUserLogin(ok, message); });
    }
}

// Writes a default for each setting that is absent and then applies it: quality 0, volume 1 and
// audio on. Quality is read without a fallback value, so its key has to be written first.
void VelmoraScene::ApplyStoredSettings() {
    engine::SettingsStore& settings = world().settings();
    if (!settings.HasKey("settingsQuality")) settings.SetInt("settingsQuality", 0);
    world().application().SetQualityLevel(settings.GetInt("settingsQuality"));
    if (!settings.HasKey("settingsVolumeValue")) settings.SetFloat("settingsVolumeValue", 1.0f);
    auto& audio = world().Service<engine::AudioSystem>();
    audio.SetVolume(settings.GetFloat("settingsVolumeValue", 1.0f));
    if (!settings.HasKey("settingsAudio")) settings.SetInt("settingsAudio", 1);
    // The setting says whether sound is on while the call asks for a pause, hence the reversed
    // test: 0 pauses, 1 plays.
    audio.SetPaused(settings.GetInt("settingsAudio", 1) == 0);
}

void VelmoraScene::UserLogin() {
    if (loginName->text().empty() || loginPassword->text().empty()) {
        LocalizedText::Set(*status, "EnterCredentials");
        return;
    }
    LocalizedText::Set(*status, "LoadingLang");
    // Set before the request goes out, so the choice is in place when the login is handled.
    // Without a toggle nothing is remembered.
    session().manager().settings().storeCredentials = rememberMe && rememberMe->isOn();
    session().platform().Authenticate<VelmoraUser>(
        loginName->text(), loginPassword->text(),
        [this](bool ok, const std::string& message) { OnUserLogin(ok, message); });
}

void VelmoraScene::GuestLogin() {
    LocalizedText::Set(*status, "LoadingLang");
    session().manager().settings().storeCredentials = rememberMe && rememberMe->isOn();
    session().platform().CreateGuest<VelmoraUser>(
        [this](bool ok, const std::string& message) { OnUserLogin(ok, message); });
}

// The common end of each login. The status is emptied first to remove the loading text; a failure
// then writes its own.
void VelmoraScene::OnUserLogin(bool success, const std::string& message) {
    LocalizedText::SetPlain(*status, "");
    if (success) {
        if (loginPanel) ui::ShowPanel(*loginPanel, false);
        // The form comes back after a logout, so the name and password must not be left in it.
        loginName->SetText("");
        loginPassword->SetText("");
        if (failurePanel) ui::ShowPanel(*failurePanel, false);
        ui::ShowPanel(*loggedInArea, true);
        return;
    }
    // The suffix is appended to the translated text as is, so the space has to be part of it. The
    // same message goes to the form and to the pop-up, and it stays in the form after the pop-up
    // is closed.
    LocalizedText::Set(*status, "Loginfailed", " " + message);
    if (failureLabel) LocalizedText::Set(*failureLabel, "Loginfailed", " " + message);
    if (failurePanel) ui::ShowPanel(*failurePanel, true);
}

void VelmoraScene::UserLogout() {
    session().platform().Logout();
    ui::ShowPanel(*loggedInArea, false);
    if (loginPanel) ui::ShowPanel(*loginPanel, true);
}

// Checks the fields and the reserved names locally before anything is sent. The e-mail may stay
// empty.
void VelmoraLogin::UserRegister() {
    const std::string name = registerName->text();
    if (name.empty() || registerPassword->text().empty()) {
        LocalizedText::Set(*registerStatus, "EnterCredentials");
        return;
    }
    // The user name actually registered is checked, ignoring case; the back-end checks it too.
    if (world().Service<GameContext>().IsReservedName(name)) {
        LocalizedText::Set(*registerStatus, "UsernameTaken");
        return;
    }
    LocalizedText::Set(*registerStatus, "LoadingLang");
    auto user = std::make_shared<VelmoraUser>();
    user->setUserName(name);
    user->password = registerPassword->text();
    user->email = registerEmail->text();
    // The callback holds a share of the user object, which keeps it alive until the answer comes,
    // after this method has returned.
    user->Update(session().manager(), [this, user](bool ok, const std::string& message) {
        if (!ok) {
            // The fields keep their contents on a failure, so the player can correct them and try
            // again.
            LocalizedText::Set(*registerStatus, "RegisterFailed", " " + message);
            return;
        }
        // UserLogin reads the login fields, so they are filled from the registration fields before
        // those are cleared.
        loginName->SetText(registerName->text());
        loginPassword->SetText(registerPassword->text());
        registerName->SetText("");
        registerPassword->SetText("");
        registerEmail->SetText("");
        LocalizedText::Set(*registerStatus, "AccountCreated");
        // The path assumes that the page's root entity is called "Login"; under another name
        // nothing is found and the step is skipped.
        if (auto* e = world().Find("Login/CreateNewServicesACC")) e->SetActive(false);
        UserLogin();
    });
}

VelmoraLogin& BuildLoginScreen(engine::World& world, engine::Entity& root, engine::Entity& loggedInArea) {
    using engine::TextAlign;
    // The button callbacks below refer to this component directly, so it must live as long as the
    // buttons do; they are all built under the same root.
    auto& login = root.AddComponent<VelmoraLogin>();
    login.loggedInArea = &loggedInArea;

    engine::Entity& connection = ui::Panel(world, &root, "Connection", {0, 660, 1280, 60}, {0, 0, 0, 0.4f});
    // The bar is there to be read, so it must not catch clicks meant for what lies behind it.
    connection.GetComponent<engine::UIImage>()->raycastTarget = false;
    login.connection = &connection;
    login.clientVersion = &ui::Label(world, &connection, "ClientVersion", {20, 15, 400, 30}, "", 16);
    login.serverInformation = &ui::Label(world, &connection, "ServerInformation", {420, 15, 840, 30}, "", 18, TextAlign::Right);

    engine::Entity& panel = ui::Panel(world, &root, "ConnectionAccount", {240, 90, 800, 520});
    login.loginPanel = &panel;
    auto& title = ui::Label(world, &panel, "Title", {0, 460, 800, 50}, "VlmTorvan", 34, TextAlign::Center);
    title.color = ui::kGold;
    // Two columns share the panel's 800 units: login from x 30 to 370 and registration from 430 to
    // 770, which leaves 60 between them and 30 at each side.
    auto heading = [&](const char* name, float x, const char* key) {
        LocalizedText::Set(ui::Label(world, &panel, name, {x, 410, 340, 30}, "", 22), key);
    };
    heading("LoginHeading", 30, "LoginTitle");
    heading("RegisterHeading", 430, "RegisterTitle");
    login.loginName = &ui::Field(world, &panel, "LoginName", {30, 350, 340, 40}, "user name");
    login.loginPassword = &ui::Field(world, &panel, "LoginPassword", {30, 300, 340, 40}, "password", true);
    auto& remember = world.CreateEntity("RememberMe", &panel).AddComponent<engine::UIToggle>();
    remember.rect = {30, 258, 26, 26};
    // Remembering is on by default, and setting it this way doesn't fire the toggle's change
    // event.
    remember.SetIsOnWithoutNotify(true);
    login.rememberMe = &remember;
    LocalizedText::Set(ui::Label(world, &panel, "RememberMeText", {64, 256, 300, 30}, "", 16), "RememberMe");
    auto& loginButton = ui::Button(world, &panel, "LoginButton", {30, 200, 340, 44}, "",
                                   [&login] { login.UserLogin(); });
    LocalizedText::Set(*ui::Caption(loginButton), "LoginButton");
    auto& guestButton = ui::Button(world, &panel, "GuestButton", {30, 148, 340, 40}, "",
                                   [&login] { login.GuestLogin(); });
    LocalizedText::Set(*ui::Caption(guestButton), "GuestButton");
    login.status = &ui::Label(world, &panel, "Status", {30, 56, 340, 84}, "", 16);
    login.status->wrap = true;

    login.registerName = &ui::Field(world, &panel, "RegisterName", {430, 350, 340, 40}, "user name");
    login.registerPassword = &ui::Field(world, &panel, "RegisterPassword", {430, 300, 340, 40}, "password", true);
    login.registerEmail = &ui::Field(world, &panel, "RegisterEmail", {430, 250, 340, 40}, "e-mail (optional)");
    auto& registerButton = ui::Button(world, &panel, "RegisterButton", {430, 200, 340, 44}, "",
                                      [&login] { login.UserRegister(); });
    LocalizedText::Set(*ui::Caption(registerButton), "RegisterButton");
    login.registerStatus = &ui::Label(world, &panel, "RegisterStatus", {430, 100, 340, 90}, "", 16);
    login.registerStatus->wrap = true;
    login.servicesError = &ui::Label(world, &panel, "ServicesError", {30, 20, 740, 30}, "", 14, TextAlign::Center);
    login.servicesError->color = ui::kMutedText;
    // Hidden until OnStart knows whether the server accepts this client, so nobody can log in
    // before the handshake.
    ui::ShowPanel(panel, false);

    engine::Entity& update = ui::Panel(world, &root, "UpdateRequired", {340, 260, 600, 200});
    LocalizedText::Set(ui::Label(world, &update, "Message", {20, 80, 560, 40}, "", 22, TextAlign::Center),
                       "UpdateRequireLang");
    login.updatePanel = &update;
    ui::ShowPanel(update, false);

    engine::Entity& failure = ui::Panel(world, &root, "LoginFailed", {390, 280, 500, 160}, {0.22f, 0.10f, 0.12f, 1});
    login.failureLabel = &ui::Label(world, &failure, "Message", {20, 70, 460, 70}, "", 18);
    login.failureLabel->wrap = true;
    ui::Button(world, &failure, "OK", {190, 15, 120, 40}, "OK", [&failure] { ui::ShowPanel(failure, false); });
    login.failurePanel = &failure;
    ui::ShowPanel(failure, false);

    // The game-services account creation panel: never shown on desktop, kept for the flow.
    ui::ShowPanel(ui::Panel(world, &root, "CreateNewServicesACC", {0, 0, 0, 0}), false);
    // Starts hidden and is opened by a successful login. The connection-loss handler takes its
    // active state as the sign of being logged in.
    ui::ShowPanel(loggedInArea, false);
    return login;
}

}  // namespace VlmTorvan
