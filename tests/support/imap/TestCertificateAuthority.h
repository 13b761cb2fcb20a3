#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace velmora::testing {

// A certificate with its private key.
struct TLSIdentity {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> privateKey;
};

// A certificate authority made for one test run (P-256 keys, valid for two
// days), which issues server certificates for localhost and 127.0.0.1.
class TestCertificateAuthority {
public:
    // The CA the test process trusts. The first call writes its certificate
    // to a temporary folder and points SSL_CERT_FILE at it, so it must happen
    // before other threads start.
    static TestCertificateAuthority& trusted();
    // A CA nobody trusts, for servers whose certificate must be refused.
    static TestCertificateAuthority& untrusted();

    // A server certificate for these subject alternative names.
    TLSIdentity issueServerIdentity(const std::string& alternativeNames = "DNS:localhost,IP:127.0.0.1") const;

    // Points SSL_CERT_FILE at a bundle of the trusted CA and these PEM files
    // (another test CA, say Dovecot's).
    static void trustAlso(const std::vector<std::filesystem::path>& pemFiles);

private:
    TestCertificateAuthority();
    TLSIdentity authority_;
};

} // namespace velmora::testing
