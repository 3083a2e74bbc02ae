/*
 * Runs HTTP requests side by side on one curl multi handle without blocking the caller. Start
 * registers a transfer, repeated Pump calls move it forward and turn a finished one into a result,
 * and TakeResult hands that result out once. The maps are not locked, so calls on one transport
 * must not overlap.
 */
#include <curl/curl.h>

#include <map>
#include <mutex>

#include "platform/http_transport.h"

namespace Velmora {
namespace {

// Larger answers are cut off as errors instead of growing without bound.
constexpr std::size_t kMaxResponseBytes = 32u << 20;

// curl's global set-up must run before other curl use; call_once also makes a concurrent first
// caller wait for it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Percent-encodes each byte outside the unreserved URL characters. A space becomes "%20", not '+',
// and a two-byte UTF-8 character becomes two escapes.
std::string Escape(const std::string& text) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Must be unsigned: a negative char would give a negative index into kHex.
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

// An id is in `running_` until its transfer ends and then in `done_` until it is taken or aborted,
// never in both.
class CurlTransport final : public HttpTransport {
  public:
    CurlTransport() {
        GlobalInit();
        multi_ = curl_multi_init();
    }
    ~CurlTransport() override {
        // Easy handles have to leave the multi handle before it is cleaned up.
        for (auto& [id, transfer] : running_) Release(*transfer);
        curl_multi_cleanup(multi_);
    }

    RequestId Start(HttpRequest request) override {
        RequestId id = ++lastId_;
        auto transfer = std::make_unique<Transfer>();
        transfer->easy = curl_easy_init();
        if (!transfer->easy) {
            // Reported as a finished result, so the caller meets this failure in TakeResult like
            // the others.
            done_[id] = HttpResult{{}, "could not create an HTTP request"};
            return id;
        }
        CURL* easy = transfer->easy;
        transfer->body = UrlEncodeFields(request.fields);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        // Keeps curl from following a URL into its other protocols, such as file.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Stops curl from using signals for time-outs, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         ToMs(request.connectTimeout, HttpRequest{}.connectTimeout));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         ToMs(request.totalTimeout, HttpRequest{}.totalTimeout));
        // curl keeps this pointer and the one for OnData. They stay valid because the Transfer is
        // on the heap: moving the unique_ptr into `running_` does not move the object.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransport::OnData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        if (!request.caCertFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, request.caCertFile.c_str());
        }
        if (request.get) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.files.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(transfer->body.size()));
            // curl does not copy this text, so it must live in the Transfer until the handle is
            // released.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.c_str());
        } else {
            // Multipart values go in raw, without percent-encoding. curl_mime_data copies them, so
            // `request` may end with this call.
            transfer->mime = curl_mime_init(easy);
            for (const auto& [name, value] : request.fields) {
                curl_mimepart* part = curl_mime_addpart(transfer->mime);
                curl_mime_name(part, name.c_str());
                curl_mime_data(part, value.data(), value.size());
            }
            for (const HttpFilePart& file : request.files) {
                curl_mimepart* part = curl_mime_addpart(transfer->mime);
                curl_mime_name(part, file.name.c_str());
                curl_mime_filename(part, file.name.c_str());
                curl_mime_type(part, "application/octet-stream");
                curl_mime_data(part, reinterpret_cast<const char*>(file.bytes.data()),
                               file.bytes.size());
            }
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer->mime);
        }
        // This only registers the transfer; the data moves in later Pump calls.
        curl_multi_add_handle(multi_, easy);
        running_[id] = std::move(transfer);
        return id;
    }

    void Pump() override {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            for (auto it = running_.begin(); it != running_.end(); ++it) {
                if (it->second->easy != message->easy_handle) continue;
                // Finish must precede Release: it reads the status from the easy handle, and
                // removing that handle also invalidates `message`.
                done_[it->first] = Finish(*it->second, message->data.result);
                Release(*it->second);
                running_.erase(it);
                break;
            }
        }
    }

    std::optional<HttpResult> TakeResult(RequestId id) override {
        auto it = done_.find(id);
        // Covers an id still running, one already taken and one never issued.
        if (it == done_.end()) return std::nullopt;
        HttpResult result = std::move(it->second);
        done_.erase(it);
        return result;
    }

    // Drops the request in whichever state it is, so no result appears for it later. Unknown ids
    // are ignored.
    void Abort(RequestId id) override {
        done_.erase(id);
        auto it = running_.find(id);
        if (it == running_.end()) return;
        Release(*it->second);
        running_.erase(it);
    }

    // Sleeps until there is socket activity or the time is up. It does not complete transfers
    // itself; Pump has to follow.
    void Wait(int milliseconds) override {
        curl_multi_poll(multi_, nullptr, 0, milliseconds, nullptr);
    }

  private:
    struct Transfer {
        CURL* easy = nullptr;
        curl_mime* mime = nullptr;
        std::string body;
        std::string response;
        bool tooLarge = false;
        char errorText[CURL_ERROR_SIZE] = {};
    };

    // A non-positive time-out takes the default: a request without one could hang for ever.
    static long ToMs(double seconds, double fallback) {
        // Adding 0.5 rounds to the nearest millisecond: 1.0006 seconds gives 1001, where the cast
        // alone would give 1000.
        return static_cast<long>((seconds > 0 ? seconds : fallback) * 1000 + 0.5);
    }

    static size_t OnData(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        std::size_t bytes = size * count;
        // Tested before appending, so the stored response never exceeds the limit; exactly 32 MiB
        // still passes.
        if (transfer->response.size() + bytes > kMaxResponseBytes) {
            transfer->tooLarge = true;
            return 0;  // makes curl fail the transfer
        }
        transfer->response.append(data, bytes);
        return bytes;
    }

    static HttpResult Finish(Transfer& transfer, CURLcode code) {
        // Comes first because curl reports this case as a mere write error.
        if (transfer.tooLarge) return {{}, "response too large"};
        if (code != CURLE_OK) {
            std::string text =
                transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
            return {{}, text};
        }
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        // Error statuses lose their body. Redirects are not followed by default, so a 302 counts
        // as success with its own body.
        if (status >= 400) return {{}, "HTTP error " + std::to_string(status)};
        return {std::move(transfer.response), {}};
    }

    // The order matters: the handle leaves the multi handle, is cleaned up, and only then is the
    // mime data it refers to freed.
    void Release(Transfer& transfer) {
        curl_multi_remove_handle(multi_, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        if (transfer.mime) curl_mime_free(transfer.mime);
        transfer.easy = nullptr;
        transfer.mime = nullptr;
    }

    CURLM* multi_ = nullptr;
    RequestId lastId_ = 0;
    std::map<RequestId, std::unique_ptr<Transfer>> running_;
    std::map<RequestId, HttpResult> done_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeCurlTransport() {
    return std::make_unique<CurlTransport>();
}

// Joins the pairs in their given order: ("a", "1 2") and ("b", "&") become "a=1%202&b=%26".
// Escaping names and values keeps their own '&' and '=' from being read as separators.
std::string UrlEncodeFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += Escape(name);
        body += '=';
        body += Escape(value);
    }
    return body;
}

}  // namespace Velmora
