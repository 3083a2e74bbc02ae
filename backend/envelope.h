#pragma once
// Opens the envelope of a platform request: the Base64 session token names the session, whose
// AES key decrypts "data" into the JSON object of the form's text fields. A request is only
// accepted when it carries the application's id and secret and has not been seen before.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/form_fields.h"
#include "backend/session_store.h"

namespace backend {

struct AppCredentials {
    std::string appId;
    std::string appSecret;
};

struct Envelope {
    Session session;
    nlohmann::json data;  // the decrypted form: an object of strings
    std::string action;
};

// Why an envelope was refused; for the service's log only, never for the client.
enum class EnvelopeError { None, NoSession, Undecryptable, Malformed, WrongApp, Replayed };
const char* ToString(EnvelopeError error);

struct OpenedEnvelope {
    std::optional<Envelope> envelope;
    EnvelopeError error = EnvelopeError::None;
};

OpenedEnvelope OpenEnvelope(const FormFields& fields, SessionStore& store,
                            const AppCredentials& app, std::int64_t now);

}  // namespace backend
