// HttpFetch: one blocking HTTP request for the layer's own small exchanges (address echo,
// gateway descriptions and port-mapping requests). Runs on the caller's thread; keep it off
// any thread that must not wait.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace VlmNET {

struct HttpFetch {
    std::string url;
    // Sent as a POST when set, else the request is a GET.
    std::optional<std::string> postBody;
    std::vector<std::string> headers;  // "Name: value"
    int timeoutMs = 10000;
    // Answers longer than this are refused rather than buffered.
    size_t maxBytes = 1 << 20;
    // When it becomes true the transfer is abandoned.
    const std::atomic<bool>* cancel = nullptr;
};

// The body of a 2xx answer; none on any transport error, time-out, cancel, non-2xx status or
// an answer over `maxBytes`.
std::optional<std::string> Fetch(const HttpFetch& request);

}  // namespace VlmNET
