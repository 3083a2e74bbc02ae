// The plain-text status page that servers answer to web browsers: fixed headers, then the
// body, as raw bytes without a frame.
#pragma once

#include <string_view>

#include "net/wire/buffer.h"

namespace VlmNET {

// The whole HTTP response around `body`, ready to send from offset 0.
BufferRef MakeStatusPage(std::string_view body);

}  // namespace VlmNET
