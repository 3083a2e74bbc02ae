/*
 * Runs requests through a queue that puts one transfer at a time on the transport. DownloadUrl and
 * SendPlain both build a Request and enqueue it; Step then moves it from Waiting through Sending
 * and Holding to Finished as Update calls it again and again. isDownloading_ is the shared gate:
 * Begin closes it and the end of Holding opens it. The handshake is a chain of such requests, two
 * plain ones and then an enveloped one whose answer sets serverInfo_, which together with enabled_
 * makes the manager initialised. Fetches run beside the queue and ignore the gate.
 */
#include "platform/velmora_manager.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/protocol/json_text.h"
#include "platform/log_masking.h"

namespace Velmora {
namespace {

// A waiter that finds the gate closed looks again after this time, so who starts next depends on
// wake times as well as on queue position.
constexpr double kQueuePollSeconds = 0.3;
// The gate stays closed this long after an answer. With an answer at 10.0 it opens at 10.5; a
// request queued by the callback at 10.0 looks again at 10.3 and, still blocked, starts at 10.6.
constexpr double kQueueHoldSeconds = 0.5;
constexpr const char* kCancelled = "Request cancelled";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for non-ASCII bytes.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Text of nothing but white space becomes empty, so the handshake's checks for a missing modulus
// or exponent catch it too.
std::string Trim(std::string text) {
    const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Text that is no JSON object, a missing "success" and a value ParseBool cannot read all count as
// failure.
bool AnswerSucceeded(const std::string& text) {
    auto object = ParseJsonObject(text);
    return object && ParseBool(MemberText(*object, "success").value_or("")).value_or(false);
}

}  // namespace

// One queue entry, carrying either a form or plain fields. The queue holds it by pointer, so a
// reference to it survives callbacks that append more requests.
struct VelmoraManager::Request {
    enum class Stage { Waiting, Sending, Holding, Finished };

    std::string url;
    std::optional<VelmoraForm> form;  // enveloped when set
    std::vector<std::pair<std::string, std::string>> plainFields;
    ResponseCallback callback;
    // Tells Complete that this request is itself a logout, so its failure does not start another
    // one.
    bool isLogout = false;
    Stage stage = Stage::Waiting;
    // Serves two stages: the next look at the gate while Waiting, and the moment the gate opens
    // while Holding.
    double wakeAt = 0;
    // Meaningful only while Sending; Begin sets it once the transport has accepted the request.
    HttpTransport::RequestId transferId = 0;
};

// log_ is declared before encryption_, so it is ready when the cipher receives it; the parameter
// has been moved from by then and must not be used instead.
VelmoraManager::VelmoraManager(VelmoraSettings settings, std::shared_ptr<HttpTransport> transport,
                               std::shared_ptr<const vlm::Clock> clock, LogSink log)
    : settings_(std::move(settings)),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      log_(log ? std::move(log) : LogToStderr),
      encryption_(log_),
      localUser_(std::make_shared<User>()),
      credentials_(std::make_shared<MemoryCredentialStore>()) {}

// Callbacks of unfinished requests and fetches are dropped without being called. Only requests in
// Sending own a transfer to abort.
VelmoraManager::~VelmoraManager() {
    for (auto& request : requests_) {
        if (request->stage == Request::Stage::Sending) transport_->Abort(request->transferId);
    }
    for (auto& fetch : fetches_) transport_->Abort(fetch.first);
}

// The trailing slash matters to GetUrl, since URI resolution replaces the last path segment:
// "server.php" against /api gives /server.php, but against /api/ it gives /api/server.php.
void VelmoraManager::Start() {
    for (std::string* url : {&settings_.serverUrl, &settings_.alternateServerUrl}) {
        if (url->empty() || url->back() != '/') *url += '/';
    }
    SetEnabled(true);
    if (settings_.autoConnect) Connect();
}

// The first ping falls due at the next Update. serverInfo_ is left alone, so a manager that is
// disabled and enabled again is initialised without a new handshake.
void VelmoraManager::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled && settings_.autoPingInterval > 0) {
        nextAutoPingAt_ = clock_->Now();
    } else {
        nextAutoPingAt_.reset();
    }
}

void VelmoraManager::Update() {
    double now = clock_->Now();
    if (retryAt_ && now >= *retryAt_) {
        // Cleared before the call because Connect may set a new retry time.
        retryAt_.reset();
        Connect();
    }
    if (nextAutoPingAt_ && now >= *nextAutoPingAt_) {
        // Keeps the rhythm after a late frame without a burst after a long pause. With a 60 s
        // interval and a ping due at 100, an Update at 103 sets the next to 160; an Update at 250
        // sets it to 250, so the missed pings shrink to one extra.
        nextAutoPingAt_ = std::max(*nextAutoPingAt_ + settings_.autoPingInterval, now);
        AutoPing();
    }
    // Comes before the steps so that a transfer completed here can be collected in the same pass.
    transport_->Pump();
    // Callbacks may queue new requests; those are stepped in the same pass.
    for (std::size_t i = 0; i < requests_.size(); ++i) Step(*requests_[i]);
    // Finished entries are removed only after the loop, as erasing inside it would upset the index
    // and the reference Step is using.
    std::erase_if(requests_,
                  [](const auto& request) { return request->stage == Request::Stage::Finished; });
    // Collected before any callback runs, as a callback may start another fetch.
    std::vector<std::pair<std::function<void(const HttpResult&)>, HttpResult>> fetched;
    std::erase_if(fetches_, [&](auto& fetch) {
        auto result = transport_->TakeResult(fetch.first);
        if (result) fetched.emplace_back(std::move(fetch.second), std::move(*result));
        // Moving the value out leaves the optional engaged, so a collected fetch still answers
        // true here and is erased.
        return result.has_value();
    });
    for (auto& [done, result] : fetched) {
        if (done) done(result);
    }
}

// Shares the time limits and certificate file with queued requests but adds no token or form.
// Several fetches can run at once, and CancelRequest does not touch them.
void VelmoraManager::Fetch(const std::string& url, std::function<void(const HttpResult&)> done) {
    HttpRequest request;
    request.url = url;
    request.get = true;
    request.connectTimeout = settings_.connectTimeout;
    request.totalTimeout = settings_.requestTimeout;
    request.caCertFile = settings_.caCertFile;
    fetches_.emplace_back(transport_->Start(std::move(request)), std::move(done));
}

void VelmoraManager::Connect() {
    if (isInitialized() || handshaking_) return;
    if (isDownloading_) {
        // Look again later instead of giving up, so a busy queue cannot stop the retries.
        if (settings_.reconnectDelay > 0)
            retryAt_ = clock_->Now() + settings_.reconnectDelay;
        return;
    }
    // A reconnectDelay of zero or less means a single attempt with no retry.
    InitializeServer([this](bool success) {
        if (!success && settings_.reconnectDelay > 0) {
            retryAt_ = clock_->Now() + settings_.reconnectDelay;
        }
    });
}

void VelmoraManager::InitializeServer(std::function<void(bool)> done) {
    // Returns before handshaking_ is raised, so a later Connect can still run once the settings
    // are filled in.
    if (settings_.appId.empty() || settings_.appSecret.empty()) {
        log_(LogLevel::Error, "Velmora initialization failed: missing App Id or Secret Key");
        return;
    }
    handshaking_ = true;
    // Each way out of the handshake from here on has to call this, or handshaking_ stays set and
    // Connect returns at once from then on. The flag drops before `done` runs, so `done` may
    // connect again.
    auto finish = [this, done = std::move(done)](bool success) {
        handshaking_ = false;
        if (done) done(success);
    };
    log_(LogLevel::Info, "Connecting to Velmora server...");
    // Sent plain because the envelope needs the token and keys that this exchange sets up.
    SendPlain("server.php", {{"action", "token"}, {"version", kClientVersion}},
              [this, finish](const std::string& text, const std::string& error) {
                  ContinueHandshake(text, error, finish);
              });
}

// Second step of the handshake: takes the token and the RSA key, then sends the credentials and
// the session key and IV encrypted with that key. Members missing from the answer become empty
// strings and fail the check below.
void VelmoraManager::ContinueHandshake(const std::string& text, const std::string& error,
                                       std::function<void(bool)> done) {
    nlohmann::json answer = ParseJsonObject(text).value_or(nlohmann::json::object());
    std::string token = MemberText(answer, "token").value_or("");
    std::string xml = MemberText(answer, "xml").value_or("");
    std::string modulus = Trim(MemberText(answer, "modulus").value_or(""));
    std::string exponent = Trim(MemberText(answer, "exponent").value_or(""));
    if (!error.empty() || token.empty() || (xml.empty() && (modulus.empty() || exponent.empty()))) {
        log_(LogLevel::Error,
             "Failed connection to Velmora server" + (error.empty() ? "" : ": " + error));
        done(false);
        return;
    }
    // The key may come as XML or as modulus and exponent; XML wins when both are present.
    if (!xml.empty()) {
        encryption_.LoadRSA(token, xml);
    } else {
        encryption_.LoadRSA(token, modulus, exponent);
    }
    std::vector<std::pair<std::string, std::string>> fields = {
        {"action", "authorize"},
        {"token", token},
        {"app", encryption_.EncryptRSA(settings_.appId)},
        {"secret", encryption_.EncryptRSA(settings_.appSecret)},
        {"key", encryption_.EncryptRSA(encryption_.Key())},
        {"iv", encryption_.EncryptRSA(encryption_.IV())},
    };
    // Starts at 2 to pass over "action" and "token", which are sent unencrypted. An empty value
    // after those means encryption failed, and nothing is sent. Fields added to the list must
    // respect this split.
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (fields[i].second.empty()) {
            log_(LogLevel::Error,
                 "Failed authorization from Velmora server: the credentials could not be "
                 "encrypted");
            done(false);
            return;
        }
    }
    SendPlain("server.php", std::move(fields),
              [this, done](const std::string& text, const std::string& error) {
                  if (error.empty() && !text.empty() && AnswerSucceeded(text)) {
                      GetServerInfo([this, done](bool success, const VelmoraServerInfo& info) {
                          if (success) {
                              serverInfo_ = info;
                              log_(LogLevel::Info, info.ToString());
                          } else {
                              serverInfo_ = VelmoraServerInfo{};
                              log_(LogLevel::Error, "Failed to get Velmora server info");
                          }
                          done(success);
                      });
                      return;
                  }
                  // The service's own message is preferred over the transport error; with neither,
                  // the log line ends without a reason.
                  auto answer = ParseJsonObject(text);
                  std::string reason =
                      answer ? MemberText(*answer, "message").value_or(error) : error;
                  log_(LogLevel::Error, "Failed authorization from Velmora server" +
                                            (reason.empty() ? "" : ": " + reason));
                  done(false);
              });
}

// Only hands the info to `done`; storing it in serverInfo_ is left to the caller.
// lastAnswerDecrypted_ describes this very answer, because Complete sets it just before running
// the callback. On a first handshake serverInfo_ is still empty, so the answer's time is taken as
// it comes.
void VelmoraManager::GetServerInfo(std::function<void(bool, const VelmoraServerInfo&)> done) {
    VelmoraForm form = CreateForm();
    form.AddField("action", "info");
    DownloadUrl(GetUrl("server.php"), form,
                [this, done = std::move(done)](const std::string& text, const std::string& error) {
                    auto answer = error.empty() ? ParseJsonObject(text) : std::nullopt;
                    if (!answer) {
                        done(false, VelmoraServerInfo{});
                        return;
                    }
                    VelmoraServerInfo info = VelmoraServerInfo::FromJson(*answer);
                    // Once answers are encrypted, a plain one proves nothing about its sender:
                    // keep the time we had.
                    if (serverInfo_ && serverInfo_->responseEncrypted && !lastAnswerDecrypted_) {
                        log_(LogLevel::Warning, "Unencrypted server info: server time not updated");
                        info.time = serverInfo_->time;
                    }
                    done(true, info);
                });
}

// Before initialisation `done` is not called at all, so AutoPing leaves the local user alone
// during a handshake.
void VelmoraManager::Ping(bool onlyIfAuthenticated, std::function<void(bool)> done) {
    if (!isInitialized()) return;
    if (onlyIfAuthenticated && !isAuthenticated()) {
        if (done) done(false);
        return;
    }
    VelmoraForm form = CreateForm();
    form.AddField("action", "ping");
    DownloadUrl(GetUrl("server.php"), form,
                [this, done = std::move(done)](const std::string& text, const std::string&) {
                    bool success = AnswerSucceeded(text);
                    // Checked again because the user may have logged out while the ping was queued
                    // or in flight.
                    if (success && isAuthenticated()) {
                        auto answer = ParseJsonObject(text);
                        // The user record arrives as JSON text inside the "message" member, hence
                        // the second parse.
                        auto record = ParseJsonObject(MemberText(*answer, "message").value_or(""));
                        // A record of another account must not take over the local user or
                        // its session.
                        if (record && localUser_->Refresh(*record) &&
                            !localUser_->sessionToken().empty()) {
                            // Later envelopes carry this token, as BuildHttpRequest reads it from
                            // the cipher object.
                            encryption_.SetToken(localUser_->sessionToken());
                        }
                    }
                    if (done) done(success);
                });
}

void VelmoraManager::AutoPing() {
    // A failed ping, or the false that Ping gives when nobody is authenticated, puts a fresh empty
    // user in place.
    Ping(true, [this](bool success) {
        if (!success) localUser_ = std::make_shared<User>();
    });
    // Picks up a language change at each keep-alive; a name other than these two leaves the
    // setting as it was.
    if (currentLanguageName) {
        std::string name = currentLanguageName();
        if (name == "English") settings_.language = "en";
        if (name == "Turkish") settings_.language = "tr";
    }
}

// The ticks are read when the form is made, so time spent in the queue does not move them.
VelmoraForm VelmoraManager::CreateForm() const {
    return VelmoraForm(settings_.appId, settings_.appSecret, LocalTicks(*clock_));
}

std::string VelmoraManager::GetUrl(std::string_view relative) const {
    const std::string& base =
        settings_.useAlternateServerUrl ? settings_.alternateServerUrl : settings_.serverUrl;
    CURLU* url = curl_url();
    std::string result;
    std::string relativeText(relative);
    char* text = nullptr;
    // Setting CURLUPART_URL a second time makes libcurl resolve the relative text against the URL
    // already held. A failure anywhere in the chain leaves the result empty.
    if (url && curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, relativeText.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        result = text;
    }
    // Both clean-up calls accept null, so the failure paths need no branches.
    curl_free(text);
    curl_url_cleanup(url);
    return result;
}

// The form is copied into the request, so the caller's own may go away while this one waits.
void VelmoraManager::DownloadUrl(const std::string& url, const VelmoraForm& form,
                                 ResponseCallback callback) {
    auto request = std::make_unique<Request>();
    request->url = url;
    request->form = form;
    request->callback = std::move(callback);
    request->isLogout = form.GetField("action") == "logout" && url.ends_with("users.php");
    Enqueue(std::move(request));
}

// Leaving `form` unset is what makes BuildHttpRequest send the fields as they are and Complete
// skip decryption.
void VelmoraManager::SendPlain(std::string_view path,
                               std::vector<std::pair<std::string, std::string>> fields,
                               ResponseCallback callback) {
    auto request = std::make_unique<Request>();
    request->url = GetUrl(path);
    request->plainFields = std::move(fields);
    request->callback = std::move(callback);
    Enqueue(std::move(request));
}

void VelmoraManager::Enqueue(std::unique_ptr<Request> request) {
    request->wakeAt = clock_->Now();
    // The reference is taken before the pointer moves into the queue, and it stays valid because
    // the object itself does not move.
    Request& queued = *request;
    requests_.push_back(std::move(request));
    Step(queued);  // starts at once when nothing is in flight
}

// Only raises a flag; the abort happens at the next Step of the sending request. Ignored when the
// gate is open, so it cannot hit a later request, and a cancel during Holding is cleared as the
// gate opens.
void VelmoraManager::CancelRequest() {
    if (isDownloading_ && !isCancelling_) isCancelling_ = true;
}

void VelmoraManager::LogoutLocalUser(std::function<void()> done) {
    // Replaced before the request goes out, so the game sees the logged-out state at once, whether
    // or not the service answers.
    localUser_ = std::make_shared<User>();
    VelmoraForm form = CreateForm();
    form.AddField("action", "logout");
    DownloadUrl(GetUrl("users.php"), form,
                [done = std::move(done)](const std::string&, const std::string&) {
                    if (done) done();
                });
}

// Null becomes an empty user, so holders of localUser() need not expect a null pointer from here.
void VelmoraManager::SetLocalUser(std::shared_ptr<User> user) {
    localUser_ = user ? std::move(user) : std::make_shared<User>();
}

// credentialStore() dereferences the pointer, so null falls back to a new memory store.
void VelmoraManager::SetCredentialStore(std::shared_ptr<CredentialStore> store) {
    credentials_ = store ? std::move(store) : std::make_shared<MemoryCredentialStore>();
}

void VelmoraManager::StoreUserCredentials(const std::string& userName,
                                          const std::string& passwordHash) {
    // With the setting off, nothing is written and a pair stored earlier stays.
    if (!settings_.storeCredentials) return;
    credentials_->SetString(AUTOLOGIN_USERNAME, userName);
    credentials_->SetString(AUTOLOGIN_PASSWORD, passwordHash);
}

// Does not look at storeCredentials, so a pair remembered before the setting was turned off can
// still be removed.
void VelmoraManager::ClearUserCredentials() {
    credentials_->DeleteKey(AUTOLOGIN_USERNAME);
    credentials_->DeleteKey(AUTOLOGIN_PASSWORD);
}

// Advances a request by what is due now and returns without blocking.
void VelmoraManager::Step(Request& request) {
    double now = clock_->Now();
    switch (request.stage) {
        case Request::Stage::Waiting:
            if (now < request.wakeAt) return;
            if (isDownloading_) {
                request.wakeAt = now + kQueuePollSeconds;
                return;
            }
            Begin(request);
            return;
        case Request::Stage::Sending:
            // A result that is already there wins over a cancel asked for in the same frame.
            if (auto result = transport_->TakeResult(request.transferId)) {
                Complete(request, result->body, result->error);
            } else if (isCancelling_) {
                transport_->Abort(request.transferId);
                Complete(request, {}, kCancelled);
            }
            return;
        case Request::Stage::Holding:
            if (now < request.wakeAt) return;
            // Opening the gate here lets a waiter further back in the queue begin in the same
            // Update pass, if its own wake time has come.
            isDownloading_ = false;
            isCancelling_ = false;
            request.stage = Request::Stage::Finished;
            return;
        case Request::Stage::Finished:
            return;
    }
}

// The gate closes before the body is built, so a local failure also passes through Holding and
// opens it again in the usual way.
void VelmoraManager::Begin(Request& request) {
    isDownloading_ = true;
    request.stage = Request::Stage::Sending;
    std::string error;
    std::optional<HttpRequest> http = BuildHttpRequest(request, error);
    if (!http) {
        // Never send a request whose body could not be encrypted.
        log_(LogLevel::Error, error);
        // Can run inside the DownloadUrl call that queued the request, so a caller must be ready
        // for its callback before that call returns. The last argument keeps the session, as
        // nothing reached the service.
        Complete(request, {}, error, true);
        return;
    }
    if (settings_.logRequests) LogRequest(request.url, *http);
    request.transferId = transport_->Start(std::move(*http));
}

// An empty optional means the request must not go out, with the reason in `error`; plain requests
// return early and cannot fail here.
std::optional<HttpRequest> VelmoraManager::BuildHttpRequest(const Request& request,
                                                            std::string& error) const {
    HttpRequest http;
    http.url = request.url;
    http.connectTimeout = settings_.connectTimeout;
    http.totalTimeout = settings_.requestTimeout;
    http.caCertFile = settings_.caCertFile;
    if (!request.form) {
        http.fields = request.plainFields;
        return http;
    }
    http.fields.emplace_back("token", Base64Encode(encryption_.Token()));
    // English is the unspoken default: "EN" adds no field, "tr" adds "tr", and an empty setting
    // differs from "en" and so adds "en" explicitly.
    if (Lower(settings_.language) != "en") {
        http.fields.emplace_back("lang", settings_.language.empty() ? "en" : settings_.language);
    }
    // The ordered type keeps the form's field order. A repeated name keeps its first position and
    // takes the last value.
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.form->fields()) data[name] = value;
    std::string cipher;
    // dump throws on text that is not valid UTF-8; caught here, it fails this request alone
    // instead of escaping through Update.
    try {
        cipher = encryption_.EncryptAES(data.dump());
    } catch (const nlohmann::json::exception& e) {
        error = std::string("Request could not be encrypted: ") + e.what();
        return std::nullopt;
    }
    if (cipher.empty()) {
        error = "Request could not be encrypted";
        return std::nullopt;
    }
    http.fields.emplace_back("data", std::move(cipher));
    // Binary fields travel as file parts beside "data", not inside the encrypted text.
    for (const auto& [name, bytes] : request.form->binaryFields()) {
        http.files.push_back({name, bytes});
    }
    return http;
}

// Every end of a request comes through here: answer, transport error, cancel or local failure. A
// body that arrives with an error is discarded.
void VelmoraManager::Complete(Request& request, const std::string& body, const std::string& error,
                              bool localFailure) {
    std::string text = error.empty() ? body : std::string();
    // A transport error ends the session; a failing logout must not start yet another.
    if (!error.empty() && !localFailure && isInitialized() && !request.isLogout &&
        !logoutPending_) {
        // Set before the logout is queued and dropped when it completes, so further errors
        // meanwhile start no second logout. That request cannot begin at once, because the gate is
        // still closed. onSessionLost runs before the failed request's own callback.
        logoutPending_ = true;
        LogoutLocalUser([this] { logoutPending_ = false; });
        if (onSessionLost) onSessionLost();
    }
    if (request.form) {
        text = encryption_.DecryptResponse(text, serverInfo_ ? &*serverInfo_ : nullptr,
                                           &lastAnswerDecrypted_);
    } else {
        // Reset for plain answers too, so the flag describes the latest answer and not an older
        // one.
        lastAnswerDecrypted_ = false;
    }
    // Logged after decryption, hence the masking. The GUID member is masked by name because its
    // value is not among the secrets MaskForLog knows.
    if (settings_.logRequests) {
        log_(LogLevel::Info,
             MaskForLog(MaskJsonMember("TEXT: " + text + "\nERROR: " + error, "GUID")));
    }
    // Set before the callback runs, so the queue moves on even if the callback throws, and
    // requests it makes wait for the gate.
    request.stage = Request::Stage::Holding;
    request.wakeAt = clock_->Now() + kQueueHoldSeconds;
    if (request.callback) {
        try {
            request.callback(text, error);
        } catch (const std::exception& e) {
            log_(LogLevel::Error, std::string("Request callback failed: ") + e.what());
        }
    }
}

void VelmoraManager::LogRequest(const std::string& url, const HttpRequest& request) const {
    std::string body;
    for (const auto& [name, value] : request.fields) {
        bool secret = name == "token" || name == "secret" || name == "key" || name == "iv" ||
                      name == "app_secret";
        if (!body.empty()) body += '&';
        // Encoding the name with an empty value gives "token=", to which the mask is added. The
        // finished line goes through MaskForLog as well, which catches secrets inside other
        // fields.
        body += secret ? UrlEncodeFields({{name, ""}}) + kMask : UrlEncodeFields({{name, value}});
    }
    log_(LogLevel::Info, MaskForLog("Sending: " + url + "?" + body));
}

// Looks for values, not names. The token is listed both raw and in Base64, the form in which the
// envelope sends it.
std::string VelmoraManager::MaskForLog(std::string text) const {
    std::vector<std::string> secrets = {settings_.appSecret, encryption_.Token(),
                                        Base64Encode(encryption_.Token()), encryption_.Key(),
                                        encryption_.IV()};
    // Also as they appear inside an urlencoded body.
    std::size_t count = secrets.size();
    // The count is fixed beforehand because the loop appends to the list it reads.
    for (std::size_t i = 0; i < count; ++i) {
        // An empty name encodes to "=value", and substr(1) drops the equals sign: "a+b" becomes
        // "=a%2Bb" and then "a%2Bb".
        secrets.push_back(UrlEncodeFields({{"", secrets[i]}}).substr(1));
    }
    return MaskSecrets(std::move(text), secrets);
}

}  // namespace Velmora
