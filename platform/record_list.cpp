/*
 * Builds forms that address one record by id, and posts forms whose answer should carry one
 * record. The answer is first read as a standard result, then its "message" is unpacked, and the
 * caller's two callbacks run from there.
 */
#include "platform/record_list.h"

#include "platform/protocol/json_text.h"

namespace Velmora {

VelmoraForm IdForm(VelmoraManager& manager, std::string_view action, std::int64_t id) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, action);
    form.AddField("Id", std::to_string(id));
    return form;
}

void PostForRecord(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
                   std::function<void(const nlohmann::json&)> apply, ResultCallback done) {
    Post(manager, path, form,
         [apply = std::move(apply), done = std::move(done)](const std::string& text,
                                                            const std::string& error) {
             StandardResult result = ReadStandardResult(text, error);
             if (result.success) {
                 auto record = result.answer ? NestedMember(*result.answer, "message")
                                             : std::nullopt;
                 // `apply` must run before `done`: PostForSingle fills its item in the former and
                 // hands it out in the latter.
                 if (record && record->is_object()) {
                     if (apply) apply(*record);
                 } else {
                     // A reported success without a usable record is turned into a failure, so
                     // `done` sees success only after a record was found.
                     result.success = false;
                     result.text = "The service answered no record";
                 }
             }
             if (done) done(result.success, result.text);
         });
}

}  // namespace Velmora
