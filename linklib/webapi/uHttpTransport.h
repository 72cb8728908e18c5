#pragma once

// The HTTP transport of the web clients: one form or message POST on libcurl. A new connection per
// request, a connect time-out and a read time-out (silence once connected), no redirects, no proxy
// from the environment, TLS certificates always verified (peer and host name), and a cap on the
// size of the answer. Each client keeps only its envelope and its result codes on top of this.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// Raised by HttpPost for every failure of the exchange itself: no connection, an unverifiable
// certificate, a time-out, an answer over the cap or an HTTP status outside 2xx. The text names
// the service (THttpPost::ServiceName) and is what the callers trace and report.
class EHttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Time-outs of the HTTP clients: connecting; silence (no byte moving either way) once connected;
// a transfer slower than LowSpeedBytesPerSecond for as long as ReadMs (a service that keeps a
// request alive with a byte now and then); and a deadline for the whole request, TotalMs plus one
// second for every MinUploadBytesPerSecond bytes of the body, so that a large message still has
// the time to go out on a slow line. The environment variable CORVANE_TEST_HTTP_TIMEOUT_MS, for
// tests only, replaces ConnectMs and ReadMs, so that tests of a silent service do not wait 30 seconds.
struct THttpTimeouts {
    long ConnectMs = 30000;
    long ReadMs = 30000;
    long LowSpeedBytesPerSecond = 256;
    long TotalMs = 10L * 60L * 1000L;
    long MinUploadBytesPerSecond = 16L * 1024L;
};
THttpTimeouts HttpTimeouts();

struct THttpPost {
    std::string Url; // http:// or https://; any other scheme fails
    std::string Body;
    // A large body in parts, sent one after the other in place of Body: it never has to be
    // moved into one piece.
    std::vector<std::string> BodyParts;
    std::string ContentType;
    std::vector<std::string> Headers; // further header lines, "Name: value"
    THttpTimeouts Timeouts = HttpTimeouts();
    // A PEM file of certificates trusted in addition to the system's, for test services and
    // networks with an inspecting proxy. Verification itself cannot be turned off.
    std::string CaFile;
    // A service that streams without end must not fill the memory.
    std::size_t MaxAnswerBytes = 64u * 1024u * 1024u;
    // Names the service in the error texts, e.g. "Corvane API".
    std::string ServiceName = "HTTP";
};

// True when url begins with "https://" (in any letter case).
bool IsHttpsUrl(const std::string& url);
// The host of an http:// or https:// address ("" when there is none): "127.0.0.1", "::1",
// "erp-gw.example" (no brackets, no user, no port).
std::string UrlHost(const std::string& url);
// True for the loopback addresses (127.0.0.0/8, ::1) and "localhost": what is sent there never
// leaves the machine.
bool IsLoopbackHost(const std::string& host);

// The deadline of the whole request in milliseconds: Timeouts.TotalMs plus the time the body takes
// at Timeouts.MinUploadBytesPerSecond.
long long RequestDeadlineMs(const THttpPost& Post);

// Sends the POST and returns the answer's body as received. Raises EHttpError. Over https only TLS
// 1.2 and later is spoken, whatever the system's OpenSSL settings allow.
std::string HttpPost(const THttpPost& Post);

// Connects to Target.Url the way HttpPost does (for https: the handshake with the certificate
// verified) and closes again without sending a request; for checks that must send nothing. Body,
// content type and headers are not used. Raises EHttpError.
void HttpConnectOnly(const THttpPost& Target);

} // namespace corvane
