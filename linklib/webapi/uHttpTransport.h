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

// Time-outs of the HTTP clients: connecting, and silence (no byte moving either way) once
// connected. The environment variable CORVANE_TEST_HTTP_TIMEOUT_MS, for tests only, replaces both,
// so that tests of a silent service do not wait 30 seconds.
struct THttpTimeouts {
    long ConnectMs = 30000;
    long ReadMs = 30000;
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

// Sends the POST and returns the answer's body as received. Raises EHttpError.
std::string HttpPost(const THttpPost& Post);

// Connects to Target.Url the way HttpPost does (for https: the handshake with the certificate
// verified) and closes again without sending a request; for checks that must send nothing. Body,
// content type and headers are not used. Raises EHttpError.
void HttpConnectOnly(const THttpPost& Target);

} // namespace corvane
