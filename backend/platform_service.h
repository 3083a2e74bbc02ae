#pragma once
// The service side of the platform protocol: turns one POSTed form into the answer text.
//
// "server.php" serves the handshake ("token", "authorize", plain forms with plain answers) and
// the enveloped actions "info" (always answered plainly) and "ping"; the data services add their
// actions (and a richer "ping") through Register. Every form that cannot be
// read, decrypted or authenticated gets the same failure answer, so a client learns nothing
// about which check refused it. Thread-safe: the HTTP server calls it from several threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "backend/envelope.h"
#include "backend/form_fields.h"
#include "backend/log_rate_limit.h"
#include "backend/server_key.h"
#include "backend/service_action.h"
#include "backend/session_store.h"
#include "platform/protocol/velmora_time.h"

namespace backend {

// Which description of the public key the "token" answer carries.
enum class KeyForm { Both, Xml, ModulusExponent };

struct ServiceConfig {
    AppCredentials app;
    bool encryptResponses = true;
    KeyForm keyForm = KeyForm::Both;
    std::string serverVersion = "0.4.753";
    // Clients older than this are told to update; empty: never.
    std::string minClientVersion;
    std::string settingsJson = "{}";  // the "settings" the info answer hands out
};

// The one answer to every refused form.
inline constexpr const char* kRefusedAnswer = R"({"success":false,"message":"Invalid request"})";

class PlatformService {
public:
    using Clock = std::function<Velmora::Ticks()>;  // UTC
    using Log = std::function<void(std::string_view)>;

    // `key` and `store` are owned by the caller and outlive the service.
    PlatformService(ServiceConfig config, const ServerKey& key, SessionStore& store,
                    Clock utcNow = Velmora::UtcNowTicks, Log log = {});

    // The answer to a POST of `fields` to `path` (the last path segment, e.g. "server.php").
    // Never throws.
    // `files` are the form's file parts, handed to the action as they are; `peer` is the
    // client's address, which pending sessions are counted by.
    std::string Handle(std::string_view path, const FormFields& fields,
                       const FileParts& files = {}, std::string_view peer = {});

    // Serves `action` of `path` (e.g. "users.php", "login") with `handler`; a later handler for
    // the same pair replaces the earlier one. Call before serving: registration is not
    // thread-safe, handlers must be.
    void Register(std::string path, std::string action, ActionHandler handler);

private:
    std::string HandleUnchecked(std::string_view path, const FormFields& fields,
                                const FileParts& files, std::string_view peer);
    std::string Token(const FormFields& fields, std::int64_t now, std::string_view peer);
    std::string Authorize(const FormFields& fields, std::int64_t now);
    std::string Info(const Envelope& envelope) const;
    // Wraps an answer to an enveloped request as the configuration asks.
    std::string Seal(const Envelope& envelope, const std::string& answer) const;
    std::string Refuse(std::string_view path, std::string_view reason) const;
    void PruneNowAndThen(std::int64_t now);

    ServiceConfig config_;
    const ServerKey& key_;
    SessionStore& store_;
    Clock utcNow_;
    Log log_;
    std::atomic<std::int64_t> lastPrune_{0};
    mutable LogRateLimit refusalLines_{20};
    std::map<std::pair<std::string, std::string>, ActionHandler, std::less<>> handlers_;
};

// Compares dotted version numbers part by part (missing parts count as 0, a non-numeric part
// compares as text); negative, zero or positive.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace backend
