// The project's one libcurl wrapper: a request (URL, headers, a body or multipart form, time-outs,
// TLS trust, a size limit, cancellation) and two ways to run it. Perform blocks the calling
// thread until the answer (for the networking layer's small exchanges, kept off threads that
// must not wait); HttpClient runs any number at once without blocking, advanced by Pump on the
// owner's thread (for a frame loop).
//
// HttpClient is not thread-safe: one thread owns it. Perform may run on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm::http {

struct FilePart {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Request {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    // Sent as a POST with this body when set.
    std::optional<std::string> body;
    // When there are files, a multipart/form-data POST of these fields and files instead.
    std::vector<std::pair<std::string, std::string>> formFields;
    std::vector<FilePart> files;
    // Limits of connecting and of the whole transfer (ms); non-positive values take these.
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 30000;
    // Certificates to trust instead of the system's; empty: the system's.
    std::string caCertFile;
    // Answers longer than this fail instead of being buffered.
    size_t maxBytes = 32u << 20;
    // When it becomes true the transfer is abandoned (Perform only).
    const std::atomic<bool>* cancel = nullptr;
};

struct Response {
    // 0 when no answer came.
    long status = 0;
    std::string body;
    // Why the transfer failed (empty when an answer came, whatever its status).
    std::string error;
    bool tooLarge = false;

    bool ok() const { return error.empty() && !tooLarge && status >= 200 && status < 300; }
};

// Runs the request on the calling thread.
Response Perform(const Request& request);
// The body of a 2xx answer; none on any failure, time-out, cancel or other status.
std::optional<std::string> FetchBody(const Request& request);

namespace detail {
struct Transfer;
}

class HttpClient {
  public:
    using RequestId = uint64_t;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Queues the request and returns its id; it runs during later Pump calls.
    RequestId Start(const Request& request);
    // Advances every running request without blocking.
    void Pump();
    // The response once the request is done (then the id is forgotten), else none.
    std::optional<Response> Take(RequestId id);
    // Stops a request; its response is never delivered.
    void Abort(RequestId id);
    // Blocks up to `milliseconds` until some request has work.
    void Wait(int milliseconds);

  private:
    void Release(detail::Transfer& transfer);

    void* multi_ = nullptr;
    RequestId lastId_ = 0;
    std::map<RequestId, std::unique_ptr<detail::Transfer>> running_;
    std::map<RequestId, Response> done_;
};

}  // namespace vlm::http
