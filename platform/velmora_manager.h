#pragma once
// The platform client's request pipeline: settings, the handshake with the service, the request
// envelope, one request in flight at a time, cancel, the keep-alive ping and the local user.
//
// A main-thread state machine. Its owner calls Update() once per frame; every timer (retry,
// keep-alive, the queue's 0.3 s and 0.5 s waits) and every HTTP transfer advances there, and
// every callback runs from there or from the call that started it. Nothing blocks. Time comes
// from the injected clock, so tests drive it by hand.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/http_transport.h"
#include "platform/user.h"
#include "platform/velmora_clock.h"
#include "platform/velmora_encryption.h"
#include "platform/velmora_form.h"
#include "platform/velmora_log.h"
#include "platform/velmora_server_info.h"
#include "platform/velmora_settings.h"

namespace Velmora {

class VelmoraManager {
  public:
    // (answer text, error text); an empty error means success at transport level.
    using ResponseCallback = std::function<void(const std::string&, const std::string&)>;

    // The transport and clock are shared with the caller, who keeps them alive at least as long
    // as the manager.
    VelmoraManager(VelmoraSettings settings, std::shared_ptr<HttpTransport> transport,
                   std::shared_ptr<const vlm::Clock> clock, LogSink log = LogToStderr);
    virtual ~VelmoraManager();
    VelmoraManager(const VelmoraManager&) = delete;
    VelmoraManager& operator=(const VelmoraManager&) = delete;

    // Start-up: normalises the URLs, enables the manager (which starts AutoPing) and, with
    // autoConnect, connects.
    void Start();
    // Enabling starts the AutoPing timer, disabling stops it; a disabled manager is not
    // initialised.
    void SetEnabled(bool enabled);
    // The per-frame step: timers, then every request routine.
    void Update();

    // Runs the handshake unless initialised or busy; a failure retries after reconnectDelay.
    void Connect();
    // The handshake: token, authorize, info. `done` is not called when the app id or secret is
    // missing.
    void InitializeServer(std::function<void(bool)> done);
    virtual void GetServerInfo(std::function<void(bool, const VelmoraServerInfo&)> done);
    virtual void Ping(bool onlyIfAuthenticated, std::function<void(bool)> done);
    // The keep-alive timer's target.
    void AutoPing();

    // Lower-case hexadecimal hashes of the UTF-8 text; empty for an empty text.
    static std::string EncryptMD5(std::string_view text) {
        return VelmoraEncryption::EncryptMD5(text);
    }
    static std::string EncryptSHA1(std::string_view text) {
        return VelmoraEncryption::EncryptSHA1(text);
    }
    // The session cipher; empty on failure.
    std::string EncryptAES(std::string_view text) const { return encryption_.EncryptAES(text); }
    std::string DecryptAES(std::string_view base64) const { return encryption_.DecryptAES(base64); }

    VelmoraForm CreateForm() const;
    // The base URL joined with `relative` by URI resolution; empty when either is malformed.
    std::string GetUrl(std::string_view relative) const;
    // Sends the form in the request envelope once no other request is in flight.
    void DownloadUrl(const std::string& url, const VelmoraForm& form, ResponseCallback callback);
    void CallWebservice(const std::string& url, const VelmoraForm& form,
                        ResponseCallback callback) {
        DownloadUrl(url, form, std::move(callback));
    }
    // A plain GET of `url` outside the request queue (downloads); `done` runs from a later
    // Update with the transport's result.
    void Fetch(const std::string& url, std::function<void(const HttpResult&)> done);
    // Asks the request in flight to stop; its callback gets the error "Request cancelled".
    void CancelRequest();

    // Replaces the local user with an empty one and tells the service ("users.php" "logout");
    // `done` runs when the answer arrives, whatever it says.
    void LogoutLocalUser(std::function<void()> done = {});
    virtual void SetLocalUser(std::shared_ptr<User> user);

    // Where logins remember their credentials for auto-login; by default in memory only. The
    // store is shared with the caller.
    void SetCredentialStore(std::shared_ptr<CredentialStore> store);
    CredentialStore& credentialStore() { return *credentials_; }
    // Remembers the user name and the password hash that was sent, when storeCredentials is on.
    void StoreUserCredentials(const std::string& userName, const std::string& passwordHash);
    void ClearUserCredentials();

    // Writes a line to the manager's log.
    void Log(LogLevel level, std::string_view line) const { log_(level, line); }

    bool isInitialized() const { return enabled_ && serverInfo_.has_value(); }
    bool isDownloading() const { return isDownloading_; }
    bool isCancelling() const { return isCancelling_; }
    bool isAuthenticated() const { return localUser_ && localUser_->authenticated(); }
    const std::optional<VelmoraServerInfo>& serverInfo() const { return serverInfo_; }
    const std::string& sessionToken() const { return encryption_.Token(); }
    const std::shared_ptr<User>& localUser() const { return localUser_; }
    VelmoraEncryption& encryption() { return encryption_; }
    VelmoraSettings& settings() { return settings_; }
    const VelmoraSettings& settings() const { return settings_; }

    // Called after a transport error has ended the session, for the screens to react.
    std::function<void()> onSessionLost;
    // The localisation's current language name ("English", "Turkish", ...), read by AutoPing.
    std::function<std::string()> currentLanguageName;

  private:
    struct Request;

    void Enqueue(std::unique_ptr<Request> request);
    void Step(Request& request);
    void Begin(Request& request);
    void Complete(Request& request, const std::string& body, const std::string& error,
                  bool localFailure = false);
    std::optional<HttpRequest> BuildHttpRequest(const Request& request, std::string& error) const;
    void SendPlain(std::string_view path, std::vector<std::pair<std::string, std::string>> fields,
                   ResponseCallback callback);
    void ContinueHandshake(const std::string& text, const std::string& error,
                           std::function<void(bool)> done);
    void LogRequest(const std::string& url, const HttpRequest& request) const;
    std::string MaskForLog(std::string text) const;

    VelmoraSettings settings_;
    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<const vlm::Clock> clock_;
    LogSink log_;
    VelmoraEncryption encryption_;
    std::optional<VelmoraServerInfo> serverInfo_;
    std::shared_ptr<User> localUser_;
    std::shared_ptr<CredentialStore> credentials_;
    std::deque<std::unique_ptr<Request>> requests_;
    std::vector<std::pair<HttpTransport::RequestId, std::function<void(const HttpResult&)>>> fetches_;
    bool enabled_ = false;
    bool isDownloading_ = false;
    bool isCancelling_ = false;
    bool handshaking_ = false;
    bool logoutPending_ = false;
    bool lastAnswerDecrypted_ = false;
    std::optional<double> retryAt_;
    std::optional<double> nextAutoPingAt_;
};

}  // namespace Velmora
