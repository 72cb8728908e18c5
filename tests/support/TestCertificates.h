#pragma once

#include <string>

namespace corvane::test {

// A certificate authority made for one test and a server certificate for 127.0.0.1 that it signed,
// written as PEM files into a folder (made with the openssl command).
struct TestCertificates {
    std::string CaFile;     // the authority's certificate
    std::string ServerCert; // the server's certificate, signed by the authority
    std::string ServerKey;
    std::string SelfSignedCert; // a server certificate for 127.0.0.1 that no authority signed
    std::string SelfSignedKey;
};

// Writes the files into folder (with trailing '/'); false when openssl failed.
bool MakeTestCertificates(const std::string& folder, TestCertificates& out);

} // namespace corvane::test
