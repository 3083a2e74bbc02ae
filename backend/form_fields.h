#pragma once
// The text fields of one POSTed form, in the order they arrived.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backend {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A file part of a multipart form: its field name and bytes.
struct FilePart {
    std::string name;
    std::string content;
};
using FileParts = std::vector<FilePart>;

// The value of the one field named `name`; nullopt when it is missing or sent more than once,
// since a repeated field is ambiguous.
// The fields of an application/x-www-form-urlencoded body; never throws on malformed text.
FormFields ParseFormBody(const std::string& body);

std::optional<std::string_view> SingleField(const FormFields& fields, std::string_view name);

}  // namespace backend
