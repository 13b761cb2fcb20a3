/*
 * Builds certificate authorities in memory with OpenSSL for TLS tests. Each authority has a P-256
 * key and a self-signed CA certificate, and it issues server certificates signed with that key.
 * trusted() creates one authority once, writes its certificate as PEM to a temporary folder and
 * points SSL_CERT_FILE at that file. trustAlso later repoints the variable at a bundle of that
 * certificate plus other PEM files. untrusted() is a second authority whose certificate is never
 * written out.
 */
#include "support/imap/TestCertificateAuthority.h"

#include "support/TempFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace velmora::testing {
namespace {

// Turns an OpenSSL failure into an exception naming the step, e.g. "test CA: signing failed".
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

std::shared_ptr<EVP_PKEY> newKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return {key, &EVP_PKEY_free};
}

// The context names both issuer and subject because "hash" and "keyid:always" derive key
// identifiers from those certificates' keys; X509_add_ext copies the extension, so the local one
// is freed afterwards.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key`; a null issuer makes it self-signed.
std::shared_ptr<X509> newCertificate(const char* commonName, EVP_PKEY* key, const TLSIdentity* issuer,
    const std::string& alternativeNames = {})
{
    std::shared_ptr<X509> certificate(X509_new(), &X509_free);
    X509* x = certificate.get();
    // The version field counts from zero, so 2 marks an X.509 v3 certificate, which extensions
    // need.
    X509_set_version(x, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 8-byte serial a positive integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    BN_free(number);
    // Validity runs from one hour before now to two days after, so a certificate is already valid
    // when issued.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // For a self-signed certificate the issuer is the certificate itself, so its subject name has
    // to be set before it is copied as the issuer name.
    X509* issuerCertificate = issuer ? issuer->certificate.get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuerCertificate));
    addExtension(x, issuerCertificate, NID_subject_key_identifier, "hash");
    addExtension(x, issuerCertificate, NID_authority_key_identifier, "keyid:always");
    // Server certificates get CA:FALSE, the given subject alternative names and server
    // authentication use; the authority gets CA:TRUE and may sign certificates and revocation
    // lists.
    if (issuer) {
        addExtension(x, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, issuerCertificate, NID_subject_alt_name, alternativeNames.c_str());
        addExtension(x, issuerCertificate, NID_ext_key_usage, "serverAuth");
    } else {
        addExtension(x, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    EVP_PKEY* signingKey = issuer ? issuer->privateKey.get() : key;
    check(X509_sign(x, signingKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

// The data pointer points into the BIO's own buffer, so the text is copied out before BIO_free.
std::string pem(X509* certificate)
{
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate);
    char* data = nullptr;
    long size = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return text;
}

// One temporary folder for the whole process, created on first use and kept until static
// destruction, so the file SSL_CERT_FILE names stays in place.
TempFolder& bundleFolder()
{
    static TempFolder folder;
    return folder;
}

// Serialises writing the bundle files and setting the environment variable between trusted() and
// trustAlso.
std::mutex& trustMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
{
    authority_.privateKey = newKey();
    authority_.certificate = newCertificate("Velmora Test CA", authority_.privateKey.get(), nullptr);
}

TLSIdentity TestCertificateAuthority::issueServerIdentity(const std::string& alternativeNames) const
{
    TLSIdentity identity;
    identity.privateKey = newKey();
    identity.certificate = newCertificate("Velmora test server", identity.privateKey.get(), &authority_, alternativeNames);
    return identity;
}

TestCertificateAuthority& TestCertificateAuthority::trusted()
{
    // A function-local static runs this lambda once even with concurrent callers; the authority is
    // allocated and kept for the rest of the process.
    static TestCertificateAuthority* authority = [] {
        auto* made = new TestCertificateAuthority();
        std::lock_guard lock(trustMutex());
        std::filesystem::path file = bundleFolder() / "trusted.pem";
        writeFile(file, pem(made->authority_.certificate.get()));
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
        return made;
    }();
    return *authority;
}

TestCertificateAuthority& TestCertificateAuthority::untrusted()
{
    static TestCertificateAuthority* authority = new TestCertificateAuthority();
    return *authority;
}

void TestCertificateAuthority::trustAlso(const std::vector<std::filesystem::path>& pemFiles)
{
    // The bundle always starts with the trusted CA's certificate, so adding other CAs keeps the
    // test CA trusted; it is written to bundle.pem rather than trusted.pem.
    std::string bundle = pem(trusted().authority_.certificate.get());
    for (const auto& file : pemFiles) {
        std::ifstream in(file);
        bundle += std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::lock_guard lock(trustMutex());
    std::filesystem::path path = bundleFolder() / "bundle.pem";
    writeFile(path, bundle);
    ::setenv("SSL_CERT_FILE", path.c_str(), 1);
}

} // namespace velmora::testing
