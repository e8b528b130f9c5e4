#include "TethraKit/Links/CertificatePinner.h"

#include <openssl/x509.h>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"

namespace tethra {

namespace {
std::string pinnerLowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

std::string CertificatePinning::fingerprint(std::span<const uint8_t> der) {
  return corvane::Hex::encode(corvane::Crypto::sha256(der));
}

bool CertificatePinning::accepts(std::optional<std::string_view> presented, std::optional<std::string_view> expected) {
  if (!presented || !expected || expected->empty()) return false;
  return pinnerLowered(*presented) == pinnerLowered(*expected);
}

void CertificatePinner::setPinned(std::optional<std::string> fingerprint) {
  std::lock_guard guard(lock_);
  pinned_ = std::move(fingerprint);
}

std::optional<std::string> CertificatePinner::pinned() const {
  std::lock_guard guard(lock_);
  return pinned_;
}

bool CertificatePinner::refused() const {
  std::lock_guard guard(lock_);
  return refused_;
}

std::optional<std::string> CertificatePinner::refusedFingerprint() const {
  std::lock_guard guard(lock_);
  return refusedFingerprint_;
}

void CertificatePinner::clearRefused() {
  std::lock_guard guard(lock_);
  refused_ = false;
  refusedFingerprint_.reset();
}

bool CertificatePinner::accepts(std::optional<std::string_view> presented) {
  std::optional<std::string> pin = pinned();
  if (!presented) return false;
  if (!pin || pin->empty()) return false;
  if (pinnerLowered(*presented) == pinnerLowered(*pin)) return true;
  std::lock_guard guard(lock_);
  refused_ = true;
  refusedFingerprint_ = pinnerLowered(*presented);
  return false;
}

bool CertificatePinner::verify(bool /*preverified*/, x509_store_ctx_st* ctx) {
  // OpenSSL walks the chain from the top down to the leaf; only the leaf decides.
  if (X509_STORE_CTX_get_error_depth(ctx) != 0) return true;
  X509* leaf = X509_STORE_CTX_get_current_cert(ctx);
  std::optional<std::string> presented;
  if (leaf) {
    unsigned char* der = nullptr;
    int length = i2d_X509(leaf, &der);
    if (length > 0 && der) {
      presented = CertificatePinning::fingerprint({der, static_cast<std::size_t>(length)});
    }
    OPENSSL_free(der);
  }
  bool ok = accepts(presented);
  // The verdict is ours alone: clear any trust-store complaint about a match.
  X509_STORE_CTX_set_error(ctx, ok ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
  return ok;
}

}  // namespace tethra
