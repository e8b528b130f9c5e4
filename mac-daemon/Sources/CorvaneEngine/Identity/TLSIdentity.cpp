#include "CorvaneEngine/Identity/TLSIdentity.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <mutex>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"

namespace fs = std::filesystem;

namespace corvane {

struct TLSIdentity::Material {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Material() {
    EVP_PKEY_free(key);
    X509_free(certificate);
  }
};

namespace {

// Statuses of the PKCS#12 import, in the platform's numbering.
constexpr int32_t kDecodeFailed = -26275;  // the bundle is not PKCS#12
constexpr int32_t kAuthFailed = -25293;    // wrong passphrase or damaged MAC

std::mutex& importLock() {
  static std::mutex m;
  return m;
}

std::string cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

std::string opensslError() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "unknown error" : out;
}

TLSIdentity::Failure opensslFailure(const char* step) {
  return {TLSIdentity::Failure::Kind::openssl,
          cut(std::string("openssl ") + step + " failed: " + opensslError(), TLSIdentity::maxFailureText), 0};
}

std::string trimmed(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A self-signed certificate like `openssl req -new -x509 -days 3650 -subj
// "/CN=Vorn Host"` makes: version 3, random serial, SHA-256 signature.
X509* selfSigned(EVP_PKEY* key) {
  X509* cert = X509_new();
  if (!cert) return nullptr;
  bool ok = X509_set_version(cert, 2) == 1;
  auto serialBytes = Crypto::randomBytes(20);
  serialBytes[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serialBytes.data(), int(serialBytes.size()), nullptr);
  ok = ok && bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), 0) != nullptr;
  ok = ok && X509_time_adj_ex(X509_getm_notAfter(cert), TLSIdentity::validityDays, 0, nullptr) != nullptr;
  X509_NAME* name = X509_get_subject_name(cert);
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(TLSIdentity::commonName), -1, -1,
                                        0) == 1;
  ok = ok && X509_set_issuer_name(cert, name) == 1;
  ok = ok && X509_set_pubkey(cert, key) == 1;
  ok = ok && addExtension(cert, NID_subject_key_identifier, "hash");
  ok = ok && addExtension(cert, NID_authority_key_identifier, "keyid:always");
  ok = ok && addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

std::optional<std::string> pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return std::nullopt;
  std::optional<std::string> out;
  if (PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    out = std::string(data, std::size_t(n));
  }
  BIO_free(bio);
  return out;
}

}  // namespace

std::string TLSIdentity::Failure::describe() const {
  switch (kind) {
    case Kind::openssl: return text;
    case Kind::importFailed: return "importação falhou: " + std::to_string(status);
    case Kind::unsupported: return "sistema sem suporte";
    case Kind::noIdentity: return "sem identidade";
    case Kind::fileSystem: return text;
  }
  return text;
}

std::string TLSIdentity::fingerprintOf(std::span<const uint8_t> der) { return Hex::encode(Crypto::sha256(der)); }

fs::path TLSIdentity::defaultFolder() { return Paths::applicationSupport() / "tls"; }

std::optional<std::string> TLSIdentity::fingerprint(const fs::path& folder) {
  auto text = Files::read(folder / certificateFile, 1u << 20);
  if (!text) return std::nullopt;
  std::string body;
  std::size_t pos = 0;
  while (pos <= text->size()) {
    std::size_t end = text->find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + pos, end - pos);
    if (!line.starts_with("-----")) body.append(line);
    if (end == text->size()) break;
    pos = end + 1;
  }
  auto der = Base64::decode(body);
  if (!der) return std::nullopt;
  return fingerprintOf(*der);
}

std::optional<TLSIdentity::Failure> TLSIdentity::create(const fs::path& folder) {
  if (!Files::ensureFolder(folder)) {
    return Failure{Failure::Kind::fileSystem, "cannot create folder " + folder.string(), 0};
  }
  // A private key file from an older layout never outlives a creation attempt.
  struct KeyFileSweep {
    fs::path path;
    ~KeyFileSweep() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } sweep{folder / leftoverKeyFile};

  std::string passphrase = Base64::encode(Crypto::randomBytes(32));
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) return opensslFailure("ecparam");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> keyOwner(key, EVP_PKEY_free);
  X509* cert = selfSigned(key);
  if (!cert) return opensslFailure("req");
  std::unique_ptr<X509, decltype(&X509_free)> certOwner(cert, X509_free);
  auto pem = pemOf(cert);
  if (!pem) return opensslFailure("req");

  PKCS12* p12 = PKCS12_create(passphrase.c_str(), commonName, key, cert, nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                              NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0);
  if (!p12) return opensslFailure("pkcs12");
  unsigned char* der = nullptr;
  int derLen = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  if (derLen <= 0) return opensslFailure("pkcs12");
  std::string bundle(reinterpret_cast<char*>(der), std::size_t(derLen));
  OPENSSL_clear_free(der, std::size_t(derLen));

  // Every file is owner-only from its first byte.
  if (auto err = Files::writeAtomically(folder / certificateFile, *pem)) return Failure{Failure::Kind::fileSystem, *err, 0};
  auto err = Files::writeAtomically(folder / identityFile, bundle);
  OPENSSL_cleanse(bundle.data(), bundle.size());
  if (err) return Failure{Failure::Kind::fileSystem, *err, 0};
  if (auto e = Files::writeAtomically(folder / passphraseFile, passphrase)) return Failure{Failure::Kind::fileSystem, *e, 0};
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  for (const char* f : {identityFile, passphraseFile}) {
    if (::chmod((folder / f).c_str(), 0600) != 0) {
      return Failure{Failure::Kind::fileSystem, std::string("cannot set permissions of ") + f, 0};
    }
  }
  return std::nullopt;
}

TLSIdentity::Loaded TLSIdentity::load(const fs::path& folder) {
  if (!isSupported) return Failure{Failure::Kind::unsupported, {}, 0};
  auto bundle = Files::read(folder / identityFile, 1u << 20);
  auto passText = Files::read(folder / passphraseFile, 4096);
  if (!bundle || !passText) return std::optional<TLSIdentity>{};
  std::string passphrase = trimmed(*passText);
  OPENSSL_cleanse(passText->data(), passText->size());

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  for (int attempt = 0; attempt < 3 && !(key && cert); ++attempt) {
    std::lock_guard lock(importLock());
    EVP_PKEY_free(key);
    X509_free(cert);
    key = nullptr;
    cert = nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bundle->data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(bundle->size()));
    if (!p12) {
      ERR_clear_error();
      OPENSSL_cleanse(passphrase.data(), passphrase.size());
      return Failure{Failure::Kind::importFailed, {}, kDecodeFailed};
    }
    STACK_OF(X509)* chain = nullptr;
    int ok = PKCS12_parse(p12, passphrase.c_str(), &key, &cert, &chain);
    PKCS12_free(p12);
    sk_X509_pop_free(chain, X509_free);
    if (ok != 1) {
      ERR_clear_error();
      OPENSSL_cleanse(passphrase.data(), passphrase.size());
      return Failure{Failure::Kind::importFailed, {}, kAuthFailed};
    }
  }
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  OPENSSL_cleanse(bundle->data(), bundle->size());
  auto material = std::make_shared<Material>();
  material->key = key;
  material->certificate = cert;
  if (!key || !cert || X509_check_private_key(cert, key) != 1) {
    ERR_clear_error();
    return Failure{Failure::Kind::noIdentity, {}, 0};
  }
  unsigned char* der = nullptr;
  int derLen = i2d_X509(cert, &der);
  if (derLen <= 0) return Failure{Failure::Kind::noIdentity, {}, 0};
  TLSIdentity id;
  id.der_.assign(der, der + derLen);
  OPENSSL_free(der);
  id.fingerprint_ = fingerprintOf(id.der_);
  id.material_ = std::move(material);
  return std::optional<TLSIdentity>(std::move(id));
}

TLSIdentity::Made TLSIdentity::loadOrCreate(const fs::path& folder) {
  auto first = load(folder);
  if (auto* f = std::get_if<Failure>(&first)) return *f;
  if (auto& id = std::get<std::optional<TLSIdentity>>(first)) return *id;
  if (auto failure = create(folder)) return *failure;
  auto second = load(folder);
  if (auto* f = std::get_if<Failure>(&second)) return *f;
  if (auto& id = std::get<std::optional<TLSIdentity>>(second)) return *id;
  return Failure{Failure::Kind::noIdentity, {}, 0};
}

std::optional<std::string> TLSIdentity::fingerprintMakingIdentity(const fs::path& folder) {
  if (auto known = fingerprint(folder)) return known;
  auto made = loadOrCreate(folder);
  if (auto* id = std::get_if<TLSIdentity>(&made)) return id->fingerprint();
  return std::nullopt;
}

bool TLSIdentity::configure(ssl_ctx_st* ctx, std::string* error) const {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + opensslError();
    return false;
  };
  if (!ctx || !material_) return fail("no identity");
  if (SSL_CTX_use_certificate(ctx, material_->certificate) != 1) return fail("certificate");
  if (SSL_CTX_use_PrivateKey(ctx, material_->key) != 1) return fail("private key");
  if (SSL_CTX_check_private_key(ctx) != 1) return fail("key does not match");
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return fail("protocol version");
  return true;
}

std::optional<std::string> TransportSecurity::line() const {
  switch (state) {
    case State::secure: return std::nullopt;
    case State::switchedOff: return "tls: desligado na configuração";
    case State::unavailable:
      return "tls: ATENÇÃO · sem identidade (" + reason + ") · pareamento e token desligados até haver TLS";
  }
  return std::nullopt;
}

TransportSecurity TransportSecurity::establish(const fs::path& folder, bool tlsEnabled) {
  TransportSecurity out;
  if (!tlsEnabled) {
    out.state = State::switchedOff;
    return out;
  }
  auto made = TLSIdentity::loadOrCreate(folder);
  if (auto* id = std::get_if<TLSIdentity>(&made)) {
    out.state = State::secure;
    out.identity = std::move(*id);
  } else {
    out.state = State::unavailable;
    out.reason = std::get<TLSIdentity::Failure>(made).describe();
  }
  return out;
}

}  // namespace corvane
