/*
 * Splits a urlencoded body with httplib's parser and looks up single fields by exact,
 * case-sensitive name.
 */
#include "backend/form_fields.h"

#include <httplib.h>

namespace backend {

FormFields ParseFormBody(const std::string& body) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    return {params.begin(), params.end()};
}

// The view points into `fields`, which must outlive it.
std::optional<std::string_view> SingleField(const FormFields& fields, std::string_view name) {
    std::optional<std::string_view> found;
    for (const auto& [key, value] : fields) {
        if (key != name) continue;
        if (found) return std::nullopt;
        found = value;
    }
    return found;
}

}  // namespace backend
