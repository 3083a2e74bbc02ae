/*
 * Runs one libcurl transfer from start to end on the calling thread and hands back the collected
 * body. Fetch keeps a Transfer on its stack and passes its address to two callbacks: Append
 * gathers the body under the byte limit and Progress polls the cancel flag. Either can end the
 * transfer early, which surfaces as a curl error and so as no result.
 */
#include "net/wire/http_fetch.h"

#include <curl/curl.h>

#include <memory>

namespace VlmNET {
namespace {

struct Transfer {
    std::string body;
    size_t maxBytes = 0;
    const std::atomic<bool>* cancel = nullptr;
};

// Taking fewer bytes than offered makes curl stop with a write error. With maxBytes 10 and 8 bytes
// held, a chunk of 3 is refused and a chunk of 2 is taken.
size_t Append(char* data, size_t size, size_t count, void* out) {
    auto* t = static_cast<Transfer*>(out);
    if (t->body.size() + size * count > t->maxBytes) return 0;
    t->body.append(data, size * count);
    return size * count;
}

int Progress(void* out, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<const Transfer*>(out);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

}  // namespace

std::optional<std::string> Fetch(const HttpFetch& request) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const std::string& h : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (!grown) return std::nullopt;
        // After the first header, the append returns the head that is already owned, so it must be
        // released before the reset or the list would be freed while in use.
        headers.release();
        headers.reset(grown);
    }
    Transfer t{{}, request.maxBytes, request.cancel};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // curl calls the progress callback only with this option at 0; without it the cancel flag
    // would go unread.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeoutMs));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.postBody) {
        // curl keeps this pointer without copying, so the request must stay alive until the
        // perform returns. The explicit size lets a body hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.postBody->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.postBody->size()));
    }
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status < 200 || status >= 300) return std::nullopt;
    return std::move(t.body);
}

}  // namespace VlmNET
