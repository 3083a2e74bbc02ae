/*
 * Carries the request path shared by the data services: check the handshake, build a form with its
 * action, post it, then read the answer as a flag or as a list. PostForResult joins posting and
 * flag reading for operations that need no more than success and a text. In both readers a
 * transport error ends the reading before the body is parsed.
 */
#include "platform/platform_request.h"

#include "platform/protocol/json_text.h"
#include "platform/velmora_manager.h"

namespace Velmora {

void RequireInitialized(const VelmoraManager& manager) {
    // Thrown straight to the caller, before a request exists, so misuse does not arrive through
    // the callback.
    if (!manager.isInitialized()) throw ExceptionVelmoraNotInitialized();
}

VelmoraForm ActionForm(const VelmoraManager& manager, std::string_view action) {
    VelmoraForm form = manager.CreateForm();
    form.AddField("action", action);
    return form;
}

void Post(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
          std::function<void(const std::string&, const std::string&)> callback) {
    manager.DownloadUrl(manager.GetUrl(path), form, std::move(callback));
}

StandardResult ReadStandardResult(const std::string& text, const std::string& error) {
    StandardResult result;
    result.text = error;
    if (!error.empty()) return result;
    result.answer = ParseJsonObject(text);
    // A body that is no JSON object leaves success false and the text empty, since there was no
    // transport error to report.
    if (!result.answer) return result;
    result.success = ParseBool(MemberText(*result.answer, "success").value_or("")).value_or(false);
    result.message = MemberText(*result.answer, "message");
    // The service's message becomes the text on success as well as on failure.
    if (result.message) result.text = *result.message;
    return result;
}

void PostForResult(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
                   ResultCallback done) {
    Post(manager, path, form,
         [done = std::move(done)](const std::string& text, const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             if (done) done(result.success, result.text);
         });
}

ListAnswer ReadListAnswer(const std::string& text, const std::string& error) {
    ListAnswer list;
    list.error = error;
    if (!error.empty()) return list;
    auto answer = ParseJsonObject(text);
    if (!answer) {
        list.error = "Unreadable answer";
        return list;
    }
    // Only a readable false counts as a refusal. With "success" missing or no boolean, the
    // optional is empty, does not equal false, and the list is read as usual.
    if (ParseBool(MemberText(*answer, "success").value_or("")) == false) {
        list.error = MemberText(*answer, "message").value_or("Refused");
        return list;
    }
    list.success = true;
    for (const nlohmann::json& row : ResultsArray(*answer)) {
        auto record = NestedJson(row);
        // Rows that are not objects are dropped, so there can be fewer records than "results" had
        // rows.
        if (record && record->is_object()) list.records.push_back(std::move(*record));
    }
    list.total = IntMember(*answer, "total");
    list.pages = IntMember(*answer, "pages");
    return list;
}

nlohmann::json ResultsArray(const nlohmann::json& answer, std::string_view key) {
    auto list = NestedMember(answer, key);
    return list && list->is_array() ? *list : nlohmann::json::array();
}

std::int64_t IntMember(const nlohmann::json& answer, std::string_view key, std::int64_t fallback) {
    auto text = MemberText(answer, key);
    // The fallback covers both a missing member and text that is no integer.
    return text ? ParseInt64(*text).value_or(fallback) : fallback;
}

}  // namespace Velmora
