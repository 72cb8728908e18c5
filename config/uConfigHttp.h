#pragma once

// The form post of the configuration program's own requests. The link library's client encodes
// every request twice; the authentication request goes once-encoded, so the body is built by the
// caller and posted as it is.

#include <stdexcept>
#include <string>

namespace corvane {

class EConfigHttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Posts body ("application/x-www-form-urlencoded") to url and returns the answer's bytes as they
// came. A new connection per request, the connect and read time-outs of HttpTimeouts(), no
// redirects, no proxy, certificates verified for https. Throws EConfigHttpError on a transport
// failure or an HTTP error status.
std::string PostFormBody(const std::string& url, const std::string& body);

} // namespace corvane
