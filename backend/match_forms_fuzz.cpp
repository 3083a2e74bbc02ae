// Arbitrary bytes as the JSON fields of matches and tournaments and as id and name lists.
// Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/match_forms.h"
#include "backend/request_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    (void)backend::ParseParticipants(text);
    (void)backend::ParseIdArray(text);
    (void)backend::ParseMatchList(text, error);
    (void)backend::ParseIdList(text);
    (void)backend::ParseNameList(text);
    (void)backend::ParseDateText(text);
    return 0;
}
