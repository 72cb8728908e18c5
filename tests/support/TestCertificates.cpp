#include "TestCertificates.h"

#include <cstdlib>

namespace corvane::test {

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

bool MakeTestCertificates(const std::string& folder, TestCertificates& out) {
    out.CaFile = folder + "test-ca.pem";
    out.ServerCert = folder + "server.pem";
    out.ServerKey = folder + "server.key";
    out.SelfSignedCert = folder + "self-signed.pem";
    out.SelfSignedKey = folder + "self-signed.key";
    const std::string caKey = folder + "test-ca.key", request = folder + "server.csr";
    return Run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout " + caKey + " -out " + out.CaFile +
               " -subj '/CN=Hanbit Test CA' -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign") &&
           Run("openssl req -newkey rsa:2048 -nodes -keyout " + out.ServerKey + " -out " + request +
               " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1") &&
           Run("openssl x509 -req -days 1 -in " + request + " -CA " + out.CaFile + " -CAkey " + caKey +
               " -CAcreateserial -copy_extensions copy -out " + out.ServerCert) &&
           Run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout " + out.SelfSignedKey + " -out " +
               out.SelfSignedCert + " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
}

} // namespace corvane::test
