#include "uHttpTransport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace corvane {
namespace {

// libcurl's global state is set up on the first request and torn down when the program or library
// ends; libcurl counts these calls, so a host that uses libcurl itself is not disturbed.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurlGlobal() {
    static CurlGlobal global;
}

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct AnswerSink {
    std::string body;
    std::size_t cap = 0;
    bool overCap = false;
};

struct PartsReader {
    const std::vector<std::string>* parts;
    std::size_t part;
    std::size_t offset;
};

size_t ReadParts(char* buffer, size_t size, size_t count, void* user) {
    auto* r = static_cast<PartsReader*>(user);
    const std::size_t room = size * count;
    std::size_t written = 0;
    while (written < room && r->part < r->parts->size()) {
        const std::string& part = (*r->parts)[r->part];
        const std::size_t n = std::min(room - written, part.size() - r->offset);
        std::memcpy(buffer + written, part.data() + r->offset, n);
        written += n;
        r->offset += n;
        if (r->offset == part.size()) {
            ++r->part;
            r->offset = 0;
        }
    }
    return written;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    size_t n = size * count;
    if (sink->body.size() + n > sink->cap) {
        sink->overCap = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, n);
    return n;
}

// The read time-out: once connected, the exchange ends when no byte has moved either way for
// ReadMs. libcurl calls the progress function about once a second while nothing moves.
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
    if (connectTime == 0 || dlnow != w->lastDown || ulnow != w->lastUp || w->lastChange == decltype(now){}) {
        w->lastDown = dlnow;
        w->lastUp = ulnow;
        w->lastChange = now;
        return 0;
    }
    if (now - w->lastChange >= std::chrono::milliseconds(w->readMs)) {
        w->timedOut = true;
        return 1; // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

bool StartsWithHttps(const std::string& url) {
    if (url.size() < 8)
        return false;
    std::string head = url.substr(0, 8);
    for (auto& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "https://";
}

bool ReadWholeFile(const std::string& name, std::string& bytes) {
    // A folder opens like a file and fails only while it is read, with the stream library's own
    // words; the callers name the file instead.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec))
        return false;
    try {
        std::ifstream in(name, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    } catch (const std::exception&) {
        return false;
    }
}

std::string CertificateError(const std::string& service, const std::string& reason) {
    return service + " 서버의 인증서를 확인할 수 없습니다 (" + reason + ")";
}

// The trusted certificates of an https request with an extra CA file: the system's bundle followed
// by the extra file. libcurl's own CA file option would replace the system's bundle instead.
std::string TrustedCertificates(CURL* h, const THttpPost& post) {
    std::string extra;
    std::error_code ec;
    if (std::filesystem::is_directory(post.CaFile, ec))
        throw EHttpError(CertificateError(post.ServiceName, "CA 파일이 아니라 폴더입니다: " + post.CaFile));
    if (!ReadWholeFile(post.CaFile, extra))
        throw EHttpError(CertificateError(post.ServiceName, "CA 파일을 읽을 수 없습니다: " + post.CaFile));
    std::string bundle;
    char* systemFile = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile)
        ReadWholeFile(systemFile, bundle);
    if (!bundle.empty() && bundle.back() != '\n')
        bundle += '\n';
    return bundle + extra;
}

std::string TransportErrorText(const THttpPost& post, CURLcode code, const char* detail, bool overCap) {
    const std::string& service = post.ServiceName;
    std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return service + " 서버에 연결할 수 없습니다 (" + reason + ")";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return CertificateError(service, reason);
    case CURLE_SSL_CONNECT_ERROR:
        return service + " 서버와 보안 연결을 맺을 수 없습니다 (" + reason + ")";
    case CURLE_OPERATION_TIMEDOUT:
        return service + " 응답 시간이 초과되었습니다 (" + reason + ")";
    case CURLE_WRITE_ERROR:
        if (overCap)
            return service + " 응답이 너무 큽니다";
        return service + " 응답을 받는 중 오류가 발생했습니다 (" + reason + ")";
    default:
        return service + " 호출 중 오류가 발생했습니다 (" + reason + ")";
    }
}

} // namespace

bool IsHttpsUrl(const std::string& url) {
    return StartsWithHttps(url);
}

std::string UrlHost(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest.erase(0, at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return close == std::string::npos ? std::string() : rest.substr(1, close - 1);
    }
    rest = rest.substr(0, rest.find(':'));
    for (auto& c : rest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return rest;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1")
        return true;
    // 127.x.y.z: four decimal parts, the first 127.
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        const std::size_t dot = std::min(host.find('.', i), host.size());
        const std::string part = host.substr(i, dot - i);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

namespace {

// The low-speed window in whole seconds, never shorter than the read time-out: a pause the read
// time-out allows is no slow transfer.
long LowSpeedSeconds(const THttpTimeouts& t) {
    return std::max(1L, (t.ReadMs + 999L) / 1000L);
}

} // namespace

long long RequestDeadlineMs(const THttpPost& Post) {
    long long bytes = static_cast<long long>(Post.Body.size());
    for (const auto& part : Post.BodyParts)
        bytes += static_cast<long long>(part.size());
    const long long rate = std::max(1L, Post.Timeouts.MinUploadBytesPerSecond);
    return Post.Timeouts.TotalMs + bytes * 1000 / rate;
}

THttpTimeouts HttpTimeouts() {
    THttpTimeouts t;
    if (const char* v = std::getenv("CORVANE_TEST_HTTP_TIMEOUT_MS"); v && *v) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end && *end == '\0' && ms > 0) {
            t.ConnectMs = ms;
            t.ReadMs = ms;
        }
    }
    return t;
}

namespace {

// What every exchange shares: the address, no redirects, no proxy, the connect time-out and TLS
// verification with the extra trusted certificates. trusted keeps the certificates libcurl reads
// in place, so it must live as long as the handle is used.
void SetConnectionOptions(CURL* h, const THttpPost& Post, std::string& trusted, char* errorText) {
    curl_easy_setopt(h, CURLOPT_URL, Post.Url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Post.Timeouts.ConnectMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Servers next to old ERPs often relax the system's OpenSSL policy for them; the services'
    // credentials still never travel over TLS 1.0 or 1.1.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!Post.CaFile.empty() && StartsWithHttps(Post.Url)) {
        trusted = TrustedCertificates(h, Post);
        curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
}

std::unique_ptr<CURL, CurlEasyDeleter> NewHandle(const THttpPost& Post) {
    EnsureCurlGlobal();
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw EHttpError(Post.ServiceName + " 호출 준비 중 오류가 발생했습니다");
    return curl;
}

} // namespace

std::string HttpPost(const THttpPost& Post) {
    auto curl = NewHandle(Post);
    CURL* h = curl.get();

    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    auto addHeader = [&headers](const std::string& line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    if (!Post.ContentType.empty())
        addHeader("Content-Type: " + Post.ContentType);
    for (const auto& line : Post.Headers)
        addHeader(line);
    // Indy never sent "Expect: 100-continue"; the services need not know it.
    addHeader("Expect:");

    AnswerSink answer;
    answer.cap = Post.MaxAnswerBytes;
    char errorText[CURL_ERROR_SIZE] = {0};
    std::string trusted;
    SetConnectionOptions(h, Post, trusted, errorText);
    ReadWatch watch;
    watch.handle = h;
    watch.readMs = Post.Timeouts.ReadMs;
    // A service that sends a byte now and then never falls silent; the low-speed limit and the
    // deadline end such a request as well.
    const long long deadlineMs = RequestDeadlineMs(Post);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, Post.Timeouts.LowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds(Post.Timeouts));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &WatchProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    PartsReader parts{&Post.BodyParts, 0, 0};
    if (Post.BodyParts.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, Post.Body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Post.Body.size()));
    } else {
        curl_off_t size = 0;
        for (const auto& part : Post.BodyParts)
            size += static_cast<curl_off_t>(part.size());
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadParts);
        curl_easy_setopt(h, CURLOPT_READDATA, &parts);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);

    CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_ABORTED_BY_CALLBACK && watch.timedOut)
        throw EHttpError(Post.ServiceName + " 응답 시간이 초과되었습니다 (" +
                         std::to_string(Post.Timeouts.ReadMs) + " ms 동안 응답 없음)");
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connected = 0, total = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &total);
        if (connected > 0 && total / 1000 + 100 >= deadlineMs)
            throw EHttpError(Post.ServiceName + " 응답 시간이 초과되었습니다 (요청 전체 제한 " +
                             std::to_string(deadlineMs / 1000) + "초)");
        if (connected > 0)
            throw EHttpError(Post.ServiceName + " 응답 시간이 초과되었습니다 (" +
                             std::to_string(LowSpeedSeconds(Post.Timeouts)) + "초 동안 초당 " +
                             std::to_string(Post.Timeouts.LowSpeedBytesPerSecond) + "바이트 미만)");
    }
    if (rc != CURLE_OK)
        throw EHttpError(TransportErrorText(Post, rc, errorText, answer.overCap));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw EHttpError(Post.ServiceName + " 가 오류 상태를 응답했습니다 (HTTP " + std::to_string(status) +
                         ")");
    return std::move(answer.body);
}

void HttpConnectOnly(const THttpPost& Target) {
    auto curl = NewHandle(Target);
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {0};
    std::string trusted;
    SetConnectionOptions(h, Target, trusted, errorText);
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        throw EHttpError(TransportErrorText(Target, rc, errorText, false));
}

} // namespace corvane
