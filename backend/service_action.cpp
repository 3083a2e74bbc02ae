/*
 * Reads the form fields, files and paging of an enveloped request and builds the JSON answers that
 * action handlers return. Handlers typically read a page request first and hand its limit on to
 * PagedList, so that the page count fits the page size used.
 */
#include "backend/service_action.h"

#include "platform/protocol/json_text.h"

namespace backend {

std::string ActionRequest::Field(std::string_view name) const {
    return Velmora::MemberText(envelope.data, name).value_or("");
}

bool ActionRequest::Has(std::string_view name) const {
    return Velmora::MemberText(envelope.data, name).has_value();
}

const FilePart* ActionRequest::File(std::string_view name) const {
    if (!files) return nullptr;
    const FilePart* found = nullptr;
    for (const FilePart& part : *files) {
        if (part.name != name) continue;
        // A repeated name is ambiguous, so it counts as no file rather than the first one.
        if (found) return nullptr;
        found = &part;
    }
    return found;
}

nlohmann::ordered_json Failure(std::string_view reason) {
    nlohmann::ordered_json answer;
    answer["success"] = false;
    answer["message"] = reason;
    return answer;
}

nlohmann::ordered_json Success(nlohmann::ordered_json message) {
    nlohmann::ordered_json answer;
    answer["success"] = true;
    answer["message"] = std::move(message);
    return answer;
}

nlohmann::ordered_json PagedList(nlohmann::ordered_json results, std::int64_t total,
                                 std::int64_t limit) {
    nlohmann::ordered_json answer;
    answer["success"] = true;
    answer["results"] = std::move(results);
    answer["total"] = total;
    // Rounds up: 21 results at 10 a page give 30 / 10 = 3 pages.
    answer["pages"] = limit > 0 ? (total + limit - 1) / limit : 0;
    return answer;
}

std::optional<PageRequest> ReadPage(const ActionRequest& request, std::int64_t fallback,
                                    std::int64_t maxLimit) {
    PageRequest page;
    page.limit = fallback;
    if (request.Has("Page")) {
        auto number = Velmora::ParseInt64(request.Field("Page"));
        // Refusing large page numbers keeps offset() far from overflow: a million pages of 100
        // rows stay below 100 million. An oversized Limit is cut instead of refused.
        if (!number || *number < 0 || *number > 1'000'000) return std::nullopt;
        page.page = *number == 0 ? 1 : *number;
    }
    if (request.Has("Limit")) {
        auto number = Velmora::ParseInt64(request.Field("Limit"));
        if (!number || *number < 1) return std::nullopt;
        page.limit = std::min(*number, maxLimit);
    }
    return page;
}

}  // namespace backend
