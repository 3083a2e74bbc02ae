#pragma once
// What every data service of the platform client shares: the misuse errors, building and
// sending an operation's form, and the standard reading of a flag answer.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/velmora_form.h"

namespace Velmora {

class VelmoraManager;

// (success, the error or the service's message).
using ResultCallback = std::function<void(bool, const std::string&)>;

struct ExceptionVelmoraNotInitialized : std::logic_error {
    ExceptionVelmoraNotInitialized() : std::logic_error("Velmora Manager not initialized") {}
};
struct ExceptionOnlyLocalUser : std::logic_error {
    ExceptionOnlyLocalUser() : std::logic_error("This method works only on localUser") {}
};

// Raises ExceptionVelmoraNotInitialized unless the manager has finished its handshake.
void RequireInitialized(const VelmoraManager& manager);

// A new form of the manager with "action" already set.
VelmoraForm ActionForm(const VelmoraManager& manager, std::string_view action);

// Sends `form` to `path` under the service's base URL.
void Post(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
          std::function<void(const std::string& text, const std::string& error)> callback);

// An answer read the standard way: the flag from "success" (false when missing or no
// boolean), `text` the "message" on failure (else the transport error) and on success.
struct StandardResult {
    bool success = false;
    std::string text;
    std::optional<nlohmann::json> answer;  // the parsed answer object, when it was one
    std::optional<std::string> message;    // "message" when present and not null
};
StandardResult ReadStandardResult(const std::string& text, const std::string& error);

// Sends `form` and reports the answer read the standard way.
void PostForResult(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
                   ResultCallback done);

// A list answer: "results" (records as objects or JSON text), "total" and "pages". An answer
// with "success" false is a refusal whose "message" is the error.
struct ListAnswer {
    bool success = false;
    std::string error;
    std::vector<nlohmann::json> records;  // the objects of "results"
    std::int64_t total = 0;
    std::int64_t pages = 0;
};
ListAnswer ReadListAnswer(const std::string& text, const std::string& error);

// "results" of a list answer as an array (also when sent as JSON text); empty otherwise.
nlohmann::json ResultsArray(const nlohmann::json& answer, std::string_view key = "results");
// An integer member ("total", "pages", ...) or `fallback`.
std::int64_t IntMember(const nlohmann::json& answer, std::string_view key,
                       std::int64_t fallback = 0);

}  // namespace Velmora
