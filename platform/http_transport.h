#pragma once
// Non-blocking HTTP POST for the platform client. The owner starts requests, calls Pump once per
// frame on the main thread, and collects each result once it is done. Nothing here blocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/protocol/crypto.h"

namespace Velmora {

struct HttpFilePart {
    std::string name;
    Bytes bytes;
};

struct HttpRequest {
    std::string url;
    // Sent as application/x-www-form-urlencoded, or as multipart when there are file parts.
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<HttpFilePart> files;
    // Seconds; a request that has not connected, or not finished, in time fails with a
    // transport error. Non-positive values take these defaults.
    double connectTimeout = 10;
    double totalTimeout = 30;
    std::string caCertFile;
    // A plain GET of `url`; fields and files are not sent.
    bool get = false;
};

struct HttpResult {
    std::string body;
    std::string error;  // empty on success; time-outs and HTTP error statuses are errors
};

class HttpTransport {
  public:
    using RequestId = std::uint64_t;

    virtual ~HttpTransport() = default;
    // Queues the request and returns its id; the request runs during later Pump calls.
    virtual RequestId Start(HttpRequest request) = 0;
    // Advances every running request without blocking.
    virtual void Pump() = 0;
    // The result once the request is done (then the id is forgotten), else nullopt.
    virtual std::optional<HttpResult> TakeResult(RequestId id) = 0;
    // Stops a request; its result is never delivered.
    virtual void Abort(RequestId id) = 0;
    // Blocks up to `milliseconds` until some request has work; for tools and tests that have no
    // frame loop of their own.
    virtual void Wait(int milliseconds) = 0;
};

// libcurl's multi interface.
std::unique_ptr<HttpTransport> MakeCurlTransport();

// The body as the urlencoded form text that it is sent as (for logs).
std::string UrlEncodeFields(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace Velmora
