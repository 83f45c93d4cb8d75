/*
 * Makes keys and X.509 certificates with OpenSSL while a test runs, and puts text into temporary
 * files for code that wants a path. An authority generates its key first and signs its own
 * certificate with it; issuing then passes that key and certificate into the same builder, which
 * picks a CA or a server profile by whether an issuer was given. A checked step that fails throws
 * std::runtime_error naming the step.
 */
#include "support/TestCertificates.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("making a test certificate: ") + what + " failed");
}

// 0 selects a P-256 key; another value is the size of an RSA modulus in bits.
Key newKey(int rsaBits = 0) {
    Key key(rsaBits ? EVP_RSA_gen(static_cast<unsigned>(rsaBits)) : EVP_EC_gen("P-256"));
    check(key != nullptr, "generating a key");
    return key;
}

// X509_add_ext appends a copy (-1 means at the end), so the extension made here is still ours to
// free. The value doubles as the error text when OpenSSL rejects it.
void addExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    check(X509_add_ext(certificate, extension, -1) == 1, "X509_add_ext");
    X509_EXTENSION_free(extension);
}

// A certificate for subjectKey named commonName; self-signed when issuer is null.
Certificate makeCertificate(const std::string& commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
                            int firstDay, int lastDay, const EVP_MD* digest = EVP_sha256()) {
    // Shared by all authorities in the process: the first certificate gets serial 1, the next 2,
    // whoever signs them.
    static long serial = 1;
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    check(X509_set_version(cert, X509_VERSION_3) == 1, "X509_set_version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++) == 1, "ASN1_INTEGER_set");
    // Offsets count seconds from now: firstDay -1 becomes -86400, which is yesterday, and a
    // negative lastDay gives a certificate that has already expired.
    const long day = 24L * 60 * 60;
    check(X509_gmtime_adj(X509_getm_notBefore(cert), firstDay * day) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), lastDay * day) != nullptr, "notAfter");
    check(X509_set_pubkey(cert, subjectKey) == 1, "X509_set_pubkey");
    X509_NAME* subject = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
          "the common name");
    // The common name must be in place by now, because a self-signed certificate copies its
    // subject as its issuer.
    check(X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1, "the issuer name");

    X509V3_CTX context;
    // The extensions read from these two certificates: "hash" digests the subject's public key, so
    // the key has to be set earlier, and "keyid:always" copies the issuer's key identifier, which
    // the authority received through the same "hash" step.
    X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    addExtension(cert, context, NID_subject_key_identifier, "hash");
    if (issuer) {
        addExtension(cert, context, NID_authority_key_identifier, "keyid:always");
        addExtension(cert, context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, context, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, context, NID_ext_key_usage, "serverAuth");
        addExtension(cert, context, NID_subject_alt_name, ("DNS:" + commonName).c_str());
    } else {
        addExtension(cert, context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last since the signature covers all the fields above. X509_sign returns the
    // signature's length, hence the test for more than 0.
    check(X509_sign(cert, issuerKey ? issuerKey : subjectKey, digest) > 0, "X509_sign");
    return certificate;
}

}  // namespace

// This relies on key being declared before certificate: members are initialised in that order, and
// the certificate needs the finished key.
CertificateAuthority::CertificateAuthority(const std::string& name)
    : key(newKey()), certificate(makeCertificate(name, key.get(), nullptr, nullptr, -1, 365)) {}

Identity CertificateAuthority::issue(const std::string& dnsName, int firstDay, int lastDay) const {
    Identity identity;
    identity.key = newKey();
    identity.certificate =
        makeCertificate(dnsName, identity.key.get(), certificate.get(), key.get(), firstDay, lastDay);
    return identity;
}

// The digest is used in the authority's signature, made with its P-256 key; rsaBits affects just
// the key being certified. An unknown digest name throws.
Identity CertificateAuthority::issueWith(const std::string& dnsName, int rsaBits, const char* digest) const {
    Identity identity;
    identity.key = newKey(rsaBits);
    const EVP_MD* md = EVP_get_digestbyname(digest);
    check(md != nullptr, digest);
    identity.certificate = makeCertificate(dnsName, identity.key.get(), certificate.get(), key.get(), -1, 365, md);
    return identity;
}

std::string CertificateAuthority::pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    check(out && PEM_write_bio_X509(out.get(), certificate.get()) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before out releases it.
    long len = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

Certificate CertificateAuthority::copy() const {
    // The returned pointer frees one reference when it goes, so one is added for it; otherwise two
    // owners would release the same one.
    X509_up_ref(certificate.get());
    return Certificate(certificate.get());
}

TemporaryFile::TemporaryFile(const std::string& text) {
    static int count = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps files
    // within one apart: process 4242 names its second file corvane-4242-2.pem.
    name = (std::filesystem::temp_directory_path() / "corvane-").string() + std::to_string(getpid()) + "-" +
           std::to_string(++count) + ".pem";
    std::ofstream file(name, std::ios::binary);
    file << text;
    // Flushing brings a write error to light here and lets a reader see the whole text while the
    // stream is still open.
    check(bool(file.flush()), "writing a temporary file");
}

TemporaryFile::~TemporaryFile() { std::remove(name.c_str()); }

}  // namespace test
