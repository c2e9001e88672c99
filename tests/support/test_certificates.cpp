/*
 * Generates a throw-away P-256 CA and a server certificate signed by it, and writes both with
 * their keys as PEM. NewCertificate builds either kind. The CA is self-signed, with CA extensions
 * and a subject key identifier. The server certificate carries serverAuth, the loopback names and
 * an authority key identifier taken from the CA. Every OpenSSL step goes through Check, which
 * throws with the first queued OpenSSL error; KeyPtr and CertPtr free whatever was already made
 * when that happens.
 */
#include "support/test_certificates.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace kestrom::test {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// Only the oldest queued error is reported; when none is queued the reason is empty.
[[noreturn]] void Fail(const std::string& what) {
  char reason[256] = "";
  if (const unsigned long error = ERR_get_error()) ERR_error_string_n(error, reason, sizeof reason);
  throw std::runtime_error(what + ": " + reason);
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The issuer is passed as the signing certificate so that extensions such as the authority key
  // identifier can be computed from it.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  // The extension's text doubles as the error label, which names the one that failed.
  Check(extension != nullptr, value);
  const int added = X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
  Check(added == 1, "X509_add_ext");
}

// A certificate for `key` named `common_name`; self-signed when `issuer` is null.
CertPtr NewCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                       int days) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  X509* c = cert.get();
  uint32_t serial;
  Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "RAND_bytes");
  // Version value 2 means X.509 v3, which the extensions below need.
  Check(X509_set_version(c, 2) == 1, "X509_set_version");
  // Masking the top bit keeps the random serial positive, e.g. 0xFFFFFFFF becomes 0x7FFFFFFF.
  Check(ASN1_INTEGER_set(X509_get_serialNumber(c), serial & 0x7FFFFFFF) == 1, "serial");
  // Backdated by an hour so a verifier whose clock lags slightly still accepts it; notAfter lies
  // days times 86400 seconds ahead, e.g. 30 days is 2592000 seconds.
  Check(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(c), 86400L * days) != nullptr, "notAfter");
  Check(X509_set_pubkey(c, key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(c);
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Kestrom test"), -1, -1,
                                   0) == 1,
        "O");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) == 1,
        "CN");
  X509* signer = issuer != nullptr ? issuer : c;
  Check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
  if (issuer == nullptr) {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's keyid:always copies this identifier and fails without it, so the CA
    // must be made first.
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
  }
  // A self-signed certificate has no issuer key and signs with its own.
  Check(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  std::unique_ptr<BIO, BioDeleter> file(BIO_new_file(path.c_str(), "w"));
  if (!file) Fail(path);
  // Exactly one of cert and key is given; the key is written with no cipher, so it is stored
  // unencrypted.
  const int written = cert != nullptr ? PEM_write_bio_X509(file.get(), cert)
                                      : PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr,
                                                                 0, nullptr, nullptr);
  if (written != 1) Fail(path);
}

}  // namespace

void MakeTestCertificates(const std::string& dir, int days) {
  // Adds the separator when it is missing, e.g. "certs" becomes "certs/"; an empty dir puts the
  // files in the current folder.
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  KeyPtr ca_key = NewKey();
  CertPtr ca = NewCertificate(ca_key.get(), "Kestrom test CA", nullptr, nullptr, days);
  KeyPtr server_key = NewKey();
  CertPtr server = NewCertificate(server_key.get(), "localhost", ca.get(), ca_key.get(), days);
  WritePem(folder + "ca_cert.pem", ca.get(), nullptr);
  WritePem(folder + "ca_key.pem", nullptr, ca_key.get());
  WritePem(folder + "server_cert.pem", server.get(), nullptr);
  WritePem(folder + "server_key.pem", nullptr, server_key.get());
}

}  // namespace kestrom::test
