/*
 * Reads multipart/form-data in two steps: MultipartBoundary checks the media type and extracts the
 * boundary, and ParseMultipart uses that boundary to walk the body part by part. Both rely on
 * Parameter to read header parameters. The walk moves string views over the caller's body and
 * copies a part's content only when it stores it. A part that fails one of the checks discards the
 * whole form, including parts already read.
 */
#include "backend/multipart_form.h"

#include <algorithm>
#include <cctype>

namespace backend {
namespace {

// The size test comes first because std::equal takes no end for `b` and would read past a shorter
// one. The casts matter because std::tolower is undefined for negative char values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of `name` among the ";"-separated parameters of a header value; quoted values
// lose their quotes and backslash escapes.
std::optional<std::string> Parameter(std::string_view value, std::string_view name) {
    std::size_t at = value.find(';');
    while (at != std::string_view::npos) {
        value.remove_prefix(at + 1);
        std::size_t equals = value.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view key = Trim(value.substr(0, equals));
        std::string_view rest = Trim(value.substr(equals + 1));
        std::string parsed;
        std::size_t end = 0;
        // In quotes a ";" is plain text and a backslash keeps the next character literally:
        // "a\"b;c" parses to a"b;c. Without a closing quote there is no value at all.
        if (!rest.empty() && rest.front() == '"') {
            end = 1;
            while (end < rest.size() && rest[end] != '"') {
                if (rest[end] == '\\' && end + 1 < rest.size()) ++end;
                parsed += rest[end++];
            }
            if (end >= rest.size()) return std::nullopt;
            ++end;
        } else {
            end = std::min(rest.find(';'), rest.size());
            parsed = std::string(Trim(rest.substr(0, end)));
        }
        if (EqualsIgnoringCase(key, name)) return parsed;
        // The search for the next ";" resumes behind the parsed value, so one inside quotes can't
        // start a parameter.
        value = rest.substr(end);
        at = value.find(';');
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
    // Without a ";" find gives npos, and substr then takes the whole value.
    std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    if (!EqualsIgnoringCase(type, "multipart/form-data")) return std::nullopt;
    auto boundary = Parameter(contentType, "boundary");
    // The format allows 1 to 70 characters.
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    return boundary;
}

std::optional<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    // Text ahead of the first delimiter is skipped.
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    MultipartForm form;
    std::string_view rest = body.substr(at + delimiter.size());
    // The line break before a delimiter belongs to the delimiter, not to the content. For boundary
    // XyZ, `delimiter` has 5 characters and `next` has 7.
    const std::string next = "\r\n" + delimiter;
    while (true) {
        // At the top of each round `rest` starts right behind a delimiter: "--" closes the form
        // and ignores what follows, a line break opens another part.
        if (rest.starts_with("--")) return form;
        if (!rest.starts_with("\r\n")) return std::nullopt;
        rest.remove_prefix(2);
        std::size_t headersEnd = rest.find("\r\n\r\n");
        std::size_t contentEnd = rest.find(next);
        if (headersEnd == std::string_view::npos || contentEnd == std::string_view::npos ||
            contentEnd < headersEnd) {
            return std::nullopt;
        }
        std::string_view headers = rest.substr(0, headersEnd);
        std::string_view content = rest.substr(headersEnd + 4, contentEnd - headersEnd - 4);
        std::optional<std::string> name;
        std::optional<std::string> filename;
        while (!headers.empty()) {
            std::size_t lineEnd = std::min(headers.find("\r\n"), headers.size());
            std::string_view line = headers.substr(0, lineEnd);
            // The last header line has no line break of its own, so the step is capped;
            // remove_prefix beyond the size is undefined.
            headers.remove_prefix(std::min(lineEnd + 2, headers.size()));
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            if (!EqualsIgnoringCase(Trim(line.substr(0, colon)), "content-disposition")) continue;
            std::string_view value = line.substr(colon + 1);
            if (!EqualsIgnoringCase(Trim(value.substr(0, value.find(';'))), "form-data")) return std::nullopt;
            name = Parameter(value, "name");
            filename = Parameter(value, "filename");
        }
        if (!name) return std::nullopt;
        // An empty file name, which browsers send for a file input left blank, makes the part a
        // text field.
        if (filename && !filename->empty()) {
            form.files.push_back({*name, std::string(content)});
        } else {
            form.fields.emplace_back(*name, std::string(content));
        }
        rest = rest.substr(contentEnd + next.size());
    }
}

}  // namespace backend
