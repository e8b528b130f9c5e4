#pragma once
// A throw-away certificate authority and a relay certificate it signed for
// 127.0.0.1 and localhost, written as PEM files into a fresh folder, so that
// relay clients verify the relay as they would a real one.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"

namespace relaytest {

struct TestCa {
  std::filesystem::path dir;
  std::string caFile, certFile, keyFile;
  // A second authority nobody trusts, with its own relay certificate.
  std::string otherCertFile, otherKeyFile;

  TestCa() {
    dir = std::filesystem::temp_directory_path() /
          ("vorn-relay-ca-" + corvane::Hex::encode(corvane::Crypto::randomBytes(6)));
    std::filesystem::create_directories(dir);
    caFile = (dir / "ca.pem").string();
    certFile = (dir / "relay.pem").string();
    keyFile = (dir / "relay-key.pem").string();
    otherCertFile = (dir / "other.pem").string();
    otherKeyFile = (dir / "other-key.pem").string();
    make(caFile, certFile, keyFile);
    make("", otherCertFile, otherKeyFile);
  }
  ~TestCa() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

 private:
  static void extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  static X509* certificate(EVP_PKEY* key, const char* cn, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return cert;
  }
  static void write(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
  static void write(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  // A CA, and a relay certificate it signed; the CA file is left out when `caPath` is empty.
  static void make(const std::string& caPath, const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* caKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* ca = certificate(caKey, "vorn test ca", 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    X509_sign(ca, caKey, EVP_sha256());
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = certificate(key, "127.0.0.1", 2);
    X509_set_issuer_name(cert, X509_get_subject_name(ca));
    extension(cert, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    extension(cert, ca, NID_ext_key_usage, "serverAuth");
    X509_sign(cert, caKey, EVP_sha256());
    if (!caPath.empty()) write(caPath, ca);
    write(certPath, cert);
    write(keyPath, key);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
  }
};

}  // namespace relaytest
