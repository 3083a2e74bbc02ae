/*
 * Implements the platform transport on top of vlm::http::HttpClient. Start translates a request
 * into the client's form, Pump and Wait drive it, and TakeResult reduces the response to either a
 * body or an error text. Request ids are the client's own, so no table of them is kept here.
 */
#include "http/http_client.h"
#include "platform/http_transport.h"

namespace Velmora {
namespace {

// Larger answers are cut off as errors instead of growing without bound.
constexpr std::size_t kMaxResponseBytes = 32u << 20;

// Percent-encodes each byte except letters, digits and "-_.~"; a space becomes "%20", not "+".
std::string Escape(const std::string& text) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Unsigned bytes keep both table indexes within 0 to 15: 0xE9 gives 14 and 9, hence "%E9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A non-positive time-out takes the default: a request without one could hang for ever.
int ToMs(double seconds, double fallback) {
    // Adding 0.5 rounds to the nearest millisecond: 1.9996 s gives 2000.1, cut to 2000. NaN fails
    // the comparison and takes the fallback too.
    return static_cast<int>((seconds > 0 ? seconds : fallback) * 1000 + 0.5);
}

class CurlTransport final : public HttpTransport {
  public:
    RequestId Start(HttpRequest request) override {
        vlm::http::Request r;
        r.url = std::move(request.url);
        // A default-constructed HttpRequest supplies the fallbacks, so the defaults are written
        // down only in the struct.
        r.connectTimeoutMs = ToMs(request.connectTimeout, HttpRequest{}.connectTimeout);
        r.totalTimeoutMs = ToMs(request.totalTimeout, HttpRequest{}.totalTimeout);
        r.caCertFile = std::move(request.caCertFile);
        r.maxBytes = kMaxResponseBytes;
        if (!request.get) {
            if (request.files.empty()) {
                r.body = UrlEncodeFields(request.fields);
            } else {
                // Any file part switches the fields from the encoded body to multipart form
                // fields; the two are not filled together.
                r.formFields = std::move(request.fields);
                for (HttpFilePart& file : request.files)
                    r.files.push_back({std::move(file.name), std::move(file.bytes)});
            }
        }
        return client_.Start(r);
    }

    void Pump() override { client_.Pump(); }

    std::optional<HttpResult> TakeResult(RequestId id) override {
        std::optional<vlm::http::Response> r = client_.Take(id);
        if (!r) return std::nullopt;
        // The error cases drop the body, so a caller sees a body or an error, not both. A status
        // below 400 counts as success; 404 yields "HTTP error 404".
        if (r->tooLarge) return HttpResult{{}, "response too large"};
        if (!r->error.empty()) return HttpResult{{}, r->error};
        if (r->status >= 400) return HttpResult{{}, "HTTP error " + std::to_string(r->status)};
        return HttpResult{std::move(r->body), {}};
    }

    void Abort(RequestId id) override { client_.Abort(id); }

    void Wait(int milliseconds) override { client_.Wait(milliseconds); }

  private:
    vlm::http::HttpClient client_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeCurlTransport() {
    return std::make_unique<CurlTransport>();
}

std::string UrlEncodeFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Each pair adds at least "=", so the body is empty only before the first one: a=1 and
        // b="x y" give "a=1&b=x%20y".
        if (!body.empty()) body += '&';
        body += Escape(name);
        body += '=';
        body += Escape(value);
    }
    return body;
}

}  // namespace Velmora
