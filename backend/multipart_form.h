#pragma once
// Reads a multipart/form-data body: parts without a file name are text fields, parts with one
// are file parts. Malformed bodies read as nothing rather than as a guess.

#include <optional>
#include <string_view>

#include "backend/form_fields.h"

namespace backend {

struct MultipartForm {
    FormFields fields;
    FileParts files;
};

// The boundary named by a Content-Type value; nullopt when it is not multipart/form-data.
std::optional<std::string> MultipartBoundary(std::string_view contentType);
// The parts of `body` under `boundary`; nullopt when the body does not follow the format.
std::optional<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace backend
