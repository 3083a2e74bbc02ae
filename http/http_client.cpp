/*
 * Runs HTTP requests through libcurl, either one at a time on the calling thread or many together
 * on a multi handle. Both ways share Prepare, which builds a Transfer holding everything curl
 * points into, and Finish, which turns the result code into a Response. In HttpClient a transfer
 * sits in running_ until Pump sees it complete, then its response waits in done_ for Take. A
 * transfer must leave the multi handle through Release before it is destroyed.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace vlm::http {

// What one transfer owns while it runs: its handles, its answer so far and its error text.
struct detail::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    std::string body;  // kept alive for CURLOPT_POSTFIELDS
    Response response;
    size_t maxBytes = 0;
    const std::atomic<bool>* cancel = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because it still refers to the mime parts and the header list.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (mime) curl_mime_free(mime);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace {

// Transfers may start on several threads, so call_once keeps the global set-up to a single run
// that the others wait for.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<detail::Transfer*>(user);
    const size_t bytes = size * count;
    // The limit itself is allowed: with maxBytes 10 and 8 bytes held, 2 more pass, while 3 more
    // set tooLarge and end the transfer.
    if (t->response.body.size() + bytes > t->maxBytes) {
        t->response.tooLarge = true;
        return 0;  // makes curl fail the transfer
    }
    t->response.body.append(data, bytes);
    return bytes;
}

// A non-zero return makes curl abort. The flag is read throughout the transfer, so it must outlive
// it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const detail::Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

// Zero must not reach curl, where a total time-out of 0 means no limit at all.
long Ms(int value, int fallback) {
    return static_cast<long>(value > 0 ? value : fallback);
}

// A transfer set up for `request`; none when curl could not make one.
std::unique_ptr<detail::Transfer> Prepare(const Request& request) {
    GlobalInit();
    auto t = std::make_unique<detail::Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) return nullptr;
    t->maxBytes = request.maxBytes;
    t->cancel = request.cancel;
    for (const std::string& h : request.headers) {
        // On failure the append returns null and leaves the old list intact, so headers is
        // replaced only on success and the destructor can still free it.
        curl_slist* grown = curl_slist_append(t->headers, h.c_str());
        if (!grown) return nullptr;
        t->headers = grown;
    }
    CURL* c = t->easy;
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Refuses other schemes curl may support, such as file.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for time-outs, which is needed when transfers run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Ms(request.connectTimeoutMs, Request{}.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, Ms(request.totalTimeoutMs, Request{}.totalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    // Curl keeps this raw pointer; the Transfer lives on the heap, so moving its unique_ptr into
    // running_ does not change the address.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t.get());
    // Curl calls the progress function only when this is 0, so cancellation depends on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (!request.caCertFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caCertFile.c_str());
    if (t->headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, t->headers);
    if (!request.files.empty()) {
        t->mime = curl_mime_init(c);
        for (const auto& [name, value] : request.formFields) {
            curl_mimepart* part = curl_mime_addpart(t->mime);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        for (const FilePart& file : request.files) {
            curl_mimepart* part = curl_mime_addpart(t->mime);
            curl_mime_name(part, file.name.c_str());
            curl_mime_filename(part, file.name.c_str());
            curl_mime_type(part, "application/octet-stream");
            curl_mime_data(part, reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, t->mime);
    } else if (request.body) {
        t->body = *request.body;
        // The explicit size lets a body contain zero bytes. Curl does not copy POSTFIELDS, hence
        // the copy held in the Transfer.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t->body.c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    return t;
}

// Needs the easy handle still alive. On failure the status stays 0 and the partial body is
// dropped, but tooLarge survives; curl's detailed text is preferred over the general one for the
// code.
Response Finish(detail::Transfer& t, CURLcode code) {
    Response r = std::move(t.response);
    if (code != CURLE_OK) {
        r.error = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
        r.body.clear();
        return r;
    }
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

Response Unstartable() {
    Response r;
    r.error = "could not create an HTTP request";
    return r;
}

}  // namespace

Response Perform(const Request& request) {
    std::unique_ptr<detail::Transfer> t = Prepare(request);
    if (!t) return Unstartable();
    return Finish(*t, curl_easy_perform(t->easy));
}

std::optional<std::string> FetchBody(const Request& request) {
    Response r = Perform(request);
    if (!r.ok()) return std::nullopt;
    return std::move(r.body);
}

HttpClient::HttpClient() {
    GlobalInit();
    multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
    // Handles are detached before the multi handle is cleaned up; the transfers themselves are
    // freed afterwards with the map.
    for (auto& [id, transfer] : running_) Release(*transfer);
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpClient::RequestId HttpClient::Start(const Request& request) {
    const RequestId id = ++lastId_;
    std::unique_ptr<detail::Transfer> t = Prepare(request);
    if (!t) {
        // A failed set-up is reported like a finished request, so the caller learns of it through
        // Take.
        done_[id] = Unstartable();
        return id;
    }
    curl_multi_add_handle(static_cast<CURLM*>(multi_), t->easy);
    running_[id] = std::move(t);
    return id;
}

void HttpClient::Pump() {
    CURLM* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (it->second->easy != message->easy_handle) continue;
            // The result is read before Release, because removing the handle invalidates the
            // message. The break is needed since erase ends the iterator's life.
            done_[it->first] = Finish(*it->second, message->data.result);
            Release(*it->second);
            running_.erase(it);
            break;
        }
    }
}

// None also comes back for an id that was aborted or already taken, so it does not by itself mean
// the request is still running.
std::optional<Response> HttpClient::Take(RequestId id) {
    auto it = done_.find(id);
    if (it == done_.end()) return std::nullopt;
    Response r = std::move(it->second);
    done_.erase(it);
    return r;
}

void HttpClient::Abort(RequestId id) {
    // The request may have finished without being taken, so both maps are cleared of the id.
    done_.erase(id);
    auto it = running_.find(id);
    if (it == running_.end()) return;
    Release(*it->second);
    running_.erase(it);
}

// Only waits; Pump must still be called to move the transfers on. With nothing running it sleeps
// for the full time.
void HttpClient::Wait(int milliseconds) {
    curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, milliseconds, nullptr);
}

void HttpClient::Release(detail::Transfer& transfer) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer.easy);
}

}  // namespace vlm::http
