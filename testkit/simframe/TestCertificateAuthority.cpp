#include "TestCertificateAuthority.h"

#include <fstream>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace corvane::sim {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct ExtDeleter {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EC key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtDeleter> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    Check(ext != nullptr, "certificate extension");
    Check(X509_add_ext(cert, ext.get(), -1) == 1, "adding an extension");
}

CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName) {
    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Corvane Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

std::string Pem(X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM writing");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

std::string KeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

bool IsIpAddress(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

void WriteFile(const std::string& fileName, const std::string& text) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << text;
    Check(static_cast<bool>(out), "writing a PEM file");
}

} // namespace

struct TTestCertificateAuthority::Impl {
    KeyPtr key;
    CertPtr cert;
};

TTestCertificateAuthority::TTestCertificateAuthority(const std::string& commonName)
    : impl_(std::make_unique<Impl>()) {
    impl_->key = NewKey();
    impl_->cert = NewCertificate(impl_->key.get(), commonName);
    X509* c = impl_->cert.get();
    X509_set_issuer_name(c, X509_get_subject_name(c));
    AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, c, NID_subject_key_identifier, "hash");
    Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "signing the authority");
}

TTestCertificateAuthority::~TTestCertificateAuthority() = default;

std::string TTestCertificateAuthority::CertificatePem() const {
    return Pem(impl_->cert.get());
}

TPemPair TTestCertificateAuthority::IssueServerCertificate(const std::vector<std::string>& names) const {
    Check(!names.empty(), "a server certificate without names");
    KeyPtr key = NewKey();
    CertPtr cert = NewCertificate(key.get(), names.front());
    X509* c = cert.get();
    X509_set_issuer_name(c, X509_get_subject_name(impl_->cert.get()));
    std::string san;
    for (const auto& n : names)
        san += (san.empty() ? "" : ",") + std::string(IsIpAddress(n) ? "IP:" : "DNS:") + n;
    AddExtension(c, impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, impl_->cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(c, impl_->cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(c, impl_->cert.get(), NID_subject_alt_name, san);
    AddExtension(c, impl_->cert.get(), NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "signing a server certificate");
    return {Pem(c), KeyPem(key.get())};
}

TTestPki TestPkiFiles(const std::string& folder) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    TTestPki pki;
    pki.Folder = dir;
    pki.CaFile = dir + "ca.pem";
    pki.ServerCert = dir + "server.pem";
    pki.ServerKey = dir + "server-key.pem";
    pki.OtherHostCert = dir + "other-host.pem";
    pki.OtherHostKey = dir + "other-host-key.pem";
    pki.UntrustedCert = dir + "untrusted.pem";
    pki.UntrustedKey = dir + "untrusted-key.pem";
    return pki;
}

TTestPki MakeTestPki(const std::string& folder) {
    const TTestPki pki = TestPkiFiles(folder);
    TTestCertificateAuthority ca("Corvane Test CA");
    WriteFile(pki.CaFile, ca.CertificatePem());
    TPemPair server = ca.IssueServerCertificate({"127.0.0.1", "localhost"});
    WriteFile(pki.ServerCert, server.Certificate);
    WriteFile(pki.ServerKey, server.PrivateKey);
    TPemPair other = ca.IssueServerCertificate({kOtherTestHost});
    WriteFile(pki.OtherHostCert, other.Certificate);
    WriteFile(pki.OtherHostKey, other.PrivateKey);
    TTestCertificateAuthority stranger("Unknown Test CA");
    TPemPair untrusted = stranger.IssueServerCertificate({"127.0.0.1", "localhost"});
    WriteFile(pki.UntrustedCert, untrusted.Certificate);
    WriteFile(pki.UntrustedKey, untrusted.PrivateKey);
    return pki;
}

} // namespace corvane::sim
