#pragma once
// A throw-away self-signed certificate for TLS tests.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <span>
#include <string>

#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/WebSocketListener.h"

namespace testtls {

inline std::string pem(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

// The fingerprint a device pins: SHA-256 of the certificate's DER, as the host states it.
inline std::string fingerprintOfPem(const std::string& pemText) {
  BIO* bio = BIO_new_mem_buf(pemText.data(), static_cast<int>(pemText.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  std::string out =
      corvane::TLSIdentity::fingerprintOf(std::span<const uint8_t>(der, static_cast<std::size_t>(len)));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

inline corvane::TlsServerIdentity makeIdentity() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  BIO* c = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(c, cert);
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  corvane::TlsServerIdentity id{pem(c), pem(k)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

}  // namespace testtls
