/*
 * Posts a form body with libcurl and returns the answer, turning every failure into an
 * EConfigHttpError whose text tells a time-out, an unreachable server, an HTTP error status or
 * another transport error apart. PostFormBody owns the easy handle and the header list through the
 * unique_ptr deleters. CollectBody gathers the answer into a capped string. WatchProgress with a
 * ReadWatch ends an exchange that stalls after connecting, because the connect time-out covers
 * only the connect phase.
 */
#include "uConfigHttp.h"

#include "uCorvane_Api.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>

namespace corvane {
namespace {

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

constexpr size_t kMaxAnswerBytes = 16u * 1024u * 1024u;

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t n = size * count;
    // Once the answer would pass 16 MiB, returning 0 makes libcurl end the transfer with a write
    // error, and PostFormBody throws its general error message.
    if (body->size() + n > kMaxAnswerBytes)
        return 0;
    body->append(data, n);
    return n;
}

// Once connected, the exchange ends when no byte has moved either way for readMs.
struct ReadWatch {
    CURL* handle = nullptr;
    long readMs = 0;
    curl_off_t lastDown = -1, lastUp = -1;
    std::chrono::steady_clock::time_point lastChange{};
    bool timedOut = false;
};

int WatchProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* w = static_cast<ReadWatch*>(user);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(w->handle, CURLINFO_CONNECT_TIME_T, &connectTime);
    const auto now = std::chrono::steady_clock::now();
    // The stall clock restarts while not yet connected, whenever either byte counter moved, and on
    // the first call; only otherwise is idle time measured. With readMs 5000 and the counters
    // stuck at 1200 bytes from 2 s, the first call at or after about 7 s returns 1, libcurl aborts
    // with CURLE_ABORTED_BY_CALLBACK, and timedOut tells PostFormBody the abort came from this
    // watch.
    if (connectTime == 0 || dlnow != w->lastDown || ulnow != w->lastUp || w->lastChange == decltype(now){}) {
        w->lastDown = dlnow;
        w->lastUp = ulnow;
        w->lastChange = now;
        return 0;
    }
    if (now - w->lastChange >= std::chrono::milliseconds(w->readMs)) {
        w->timedOut = true;
        return 1;
    }
    return 0;
}

} // namespace

std::string PostFormBody(const std::string& url, const std::string& body) {
    // A function-local static, so the global libcurl set-up runs once, on the first request.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)globalInit;
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw EConfigHttpError("Corvane API 호출 준비 중 오류가 발생했습니다");
    std::unique_ptr<curl_slist, CurlListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
    // An empty Expect header keeps libcurl from sending Expect: 100-continue before the body; the
    // new list head goes back into the owning pointer.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    const THttpTimeouts timeouts = HttpTimeouts();
    std::string answer;
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeouts.ConnectMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    ReadWatch watch;
    watch.handle = h;
    watch.readMs = timeouts.ReadMs;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    CURLcode rc = curl_easy_perform(h);
    // Checked before the general branch, so an abort by the watch gets its own message naming the
    // read time-out in ms.
    if (rc == CURLE_ABORTED_BY_CALLBACK && watch.timedOut)
        throw EConfigHttpError("Corvane API 응답 시간이 초과되었습니다 (" + std::to_string(timeouts.ReadMs) +
                               " ms 동안 응답 없음)");
    if (rc != CURLE_OK) {
        // The error buffer's text when libcurl filled it, else the generic text of the code.
        std::string reason = *errorText ? errorText : curl_easy_strerror(rc);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw EConfigHttpError("Corvane API 응답 시간이 초과되었습니다 (" + reason + ")");
        if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
            throw EConfigHttpError("Corvane API 서버에 연결할 수 없습니다 (" + reason + ")");
        throw EConfigHttpError("Corvane API 호출 중 오류가 발생했습니다 (" + reason + ")");
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 302 answer lands here and throws like any other non-2xx
    // status.
    if (status < 200 || status > 299)
        throw EConfigHttpError("Corvane API 가 오류 상태를 응답했습니다 (HTTP " + std::to_string(status) +
                               ")");
    return answer;
}

} // namespace corvane
