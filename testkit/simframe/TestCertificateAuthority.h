#pragma once

// Certificates made at test time with OpenSSL, so that the TLS services of the test kit are
// checked like real ones: a certificate authority of our own, and server certificates it signs
// for the names given (IP addresses or DNS names, as subject alternative names). Nothing here is
// meant for production keys: EC P-256, valid from an hour ago for 30 days.

#include <memory>
#include <string>
#include <vector>

namespace corvane::sim {

// A certificate and its private key, both PEM text.
struct TPemPair {
    std::string Certificate;
    std::string PrivateKey;
};

class TTestCertificateAuthority {
public:
    explicit TTestCertificateAuthority(const std::string& commonName);
    ~TTestCertificateAuthority();
    TTestCertificateAuthority(const TTestCertificateAuthority&) = delete;
    TTestCertificateAuthority& operator=(const TTestCertificateAuthority&) = delete;

    std::string CertificatePem() const;
    // A server certificate for these names ("127.0.0.1", "localhost", ...), signed by this authority.
    TPemPair IssueServerCertificate(const std::vector<std::string>& names) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The files a TLS test needs, written into Folder: "ca.pem" (the authority that CA_FILE names),
// "server.pem" and "server-key.pem" (127.0.0.1 and localhost), "other-host.pem" and
// "other-host-key.pem" (signed by the same authority for another host name only), and
// "untrusted.pem" and "untrusted-key.pem" (127.0.0.1 and localhost, from an authority nobody trusts).
struct TTestPki {
    std::string Folder;
    std::string CaFile;
    std::string ServerCert, ServerKey;
    std::string OtherHostCert, OtherHostKey;
    std::string UntrustedCert, UntrustedKey;
};
TTestPki MakeTestPki(const std::string& folder);
// The names of those files in folder, without writing anything.
TTestPki TestPkiFiles(const std::string& folder);

// The host name of the "other host" certificate.
inline constexpr const char* kOtherTestHost = "pellomy.other-host.test";

} // namespace corvane::sim
