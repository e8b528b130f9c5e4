#pragma once
// Throw-away certificates for the kit's TLS tests: a self-signed one like the
// host's, and a small authority that issues a certificate for "localhost".
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "TethraKit/Links/CertificatePinner.h"

namespace kittest {

struct Pem {
  std::string certificate;
  std::string key;
  std::string fingerprint;  // of the certificate's DER bytes
};

inline std::string pemOf(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

inline std::string derFingerprint(X509* cert) {
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  std::string fp = tethra::CertificatePinning::fingerprint({der, static_cast<std::size_t>(n)});
  OPENSSL_free(der);
  return fp;
}

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signs a certificate for `cn` with `issuerKey` (itself when null); `ca` marks an authority.
inline Pem issue(const char* cn, EVP_PKEY* key, X509* issuerCert, EVP_PKEY* issuerKey, bool ca, long serial,
                 X509** keep = nullptr) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuerCert ? X509_get_subject_name(issuerCert) : name);
  X509* issuerForExt = issuerCert ? issuerCert : cert;
  if (ca) {
    addExtension(cert, issuerForExt, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, issuerForExt, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, issuerForExt, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
  BIO* c = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(c, cert);
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  Pem out{pemOf(c), pemOf(k), derFingerprint(cert)};
  if (keep) *keep = cert;
  else X509_free(cert);
  return out;
}

inline Pem selfSigned(const char* cn = "test") {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  Pem out = issue(cn, key, nullptr, nullptr, false, 1);
  EVP_PKEY_free(key);
  return out;
}

// An authority and one certificate it issued for localhost / 127.0.0.1.
struct AuthorityPair {
  Pem authority;
  Pem server;
};

inline AuthorityPair authorityAndServer() {
  EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* caCert = nullptr;
  AuthorityPair out;
  out.authority = issue("Kit Test Authority", caKey, nullptr, nullptr, true, 7, &caCert);
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  out.server = issue("localhost", key, caCert, caKey, false, 8);
  X509_free(caCert);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  return out;
}

}  // namespace kittest
