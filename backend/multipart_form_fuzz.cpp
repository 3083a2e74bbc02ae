// Arbitrary bytes as a Content-Type value and as a multipart body under a fixed and a read
// boundary. Nothing may crash; what parses must lie inside the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/multipart_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t split = text.find('\n');
    std::string_view type = text.substr(0, split);
    std::string_view body = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
    auto boundary = backend::MultipartBoundary(type);
    for (std::string_view b : {std::string_view(boundary ? *boundary : "XyZ"), std::string_view("XyZ")}) {
        if (auto form = backend::ParseMultipart(body, b)) {
            std::size_t total = 0;
            for (const auto& [name, value] : form->fields) total += name.size() + value.size();
            for (const auto& file : form->files) total += file.name.size() + file.content.size();
            if (total > body.size()) std::abort();
        }
    }
    return 0;
}
