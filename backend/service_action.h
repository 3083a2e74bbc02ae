#pragma once
// One enveloped request as a data service's action handler sees it, and the answer shapes of
// the response convention.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/envelope.h"

namespace backend {

struct ActionRequest {
    const Envelope& envelope;
    std::string token;  // the session token in the clear: the logged-in user's "GUID"
    std::int64_t now;   // Unix seconds, UTC
    const FileParts* files = nullptr;  // the form's file parts, outside the envelope

    // The form field's text; empty when it was not sent.
    std::string Field(std::string_view name) const;
    bool Has(std::string_view name) const;
    // The one file part named `name`; null when there is none or more than one.
    const FilePart* File(std::string_view name) const;
    // The account logged in on this session; 0 when nobody is.
    std::int64_t userId() const { return envelope.session.userId; }
    const std::string& sessionId() const { return envelope.session.id; }
};

// The answer object of an action; the service seals it as the session asks.
using ActionHandler = std::function<nlohmann::ordered_json(const ActionRequest&)>;

// {"success": false, "message": reason} and {"success": true, "message": message}.
nlohmann::ordered_json Failure(std::string_view reason);
nlohmann::ordered_json Success(nlohmann::ordered_json message = "");

// A paged list: {"results": [...], "total": n, "pages": ceil(n / limit)}.
nlohmann::ordered_json PagedList(nlohmann::ordered_json results, std::int64_t total,
                                 std::int64_t limit);

// Page and limit of a list request: Page counts from 1 (0 reads as 1), Limit within
// [1, maxLimit] (missing: `fallback`).
struct PageRequest {
    std::int64_t page = 1;
    std::int64_t limit = 10;
    std::int64_t offset() const { return (page - 1) * limit; }
};
std::optional<PageRequest> ReadPage(const ActionRequest& request, std::int64_t fallback = 10,
                                    std::int64_t maxLimit = 100);

}  // namespace backend
