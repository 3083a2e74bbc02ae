// The servers a TCP lobby knows, for `vlm-sandbox --list`: asks the lobby once and writes one
// line per server — name, address, player count, tab-separated — to `out`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sandbox {

// 0 when the lobby answered (an empty list included); 1, after a message on stderr, when it
// could not be reached or did not answer within `timeoutSeconds`.
int ListServers(const std::string& host, int32_t port, double timeoutSeconds, std::FILE* out);

}  // namespace sandbox
