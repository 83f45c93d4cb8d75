#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace test {

struct OpenSslDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;
using Certificate = std::unique_ptr<X509, OpenSslDeleter>;

// What a server presents: its key, its certificate and the issuers' certificates
// it sends along (none unless chain is filled in).
struct Identity {
    Key key;
    Certificate certificate;
    std::vector<Certificate> chain;
};

// A throwaway certificate authority made on the spot: a P-256 key and a
// self-signed certificate valid from yesterday for a year.
class CertificateAuthority {
public:
    explicit CertificateAuthority(const std::string& name);

    // A server certificate for dnsName (as subjectAltName and common name),
    // valid from firstDay to lastDay days from now.
    Identity issue(const std::string& dnsName, int firstDay = -1, int lastDay = 365) const;
    // A certificate for dnsName valid for a year, with an RSA key of rsaBits
    // (0: P-256) and signed with digest (such as "SHA1").
    Identity issueWith(const std::string& dnsName, int rsaBits, const char* digest) const;
    // The authority's own certificate, in PEM.
    std::string pem() const;
    // A new reference to the authority's certificate, for a chain.
    Certificate copy() const;

private:
    Key key;
    Certificate certificate;
};

// A file in the system's temporary folder holding the text; removed with the object.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& text);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return name; }

private:
    std::string name;
};

}  // namespace test
