#pragma once
// The host serves its viewer WebSocket with a self-signed certificate, so the
// kit judges it by the SHA-256 fingerprint of the certificate it presents (the
// leaf only), never by a trust store. One pinner serves all WebSocket links
// of a client; the owner replaces the pin before each connection round.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct x509_store_ctx_st;  // OpenSSL's X509_STORE_CTX

namespace tethra {

namespace CertificatePinning {
// 64 lower-case hexadecimal digits: the SHA-256 of the certificate's DER bytes.
std::string fingerprint(std::span<const uint8_t> der);
// False when either is missing or the expected one is empty; else equal ignoring case.
bool accepts(std::optional<std::string_view> presented, std::optional<std::string_view> expected);
}  // namespace CertificatePinning

class CertificatePinner {
 public:
  CertificatePinner() = default;

  // Each a single short access under the lock.
  void setPinned(std::optional<std::string> fingerprint);
  std::optional<std::string> pinned() const;
  bool refused() const;
  // The fingerprint of the certificate last refused, until the refusal is cleared.
  std::optional<std::string> refusedFingerprint() const;
  void clearRefused();

  // Judges one presented leaf fingerprint against the pin read now. A
  // mismatch with a non-empty pin sets `refused`; no fingerprint or no pin
  // refuses without marking.
  bool accepts(std::optional<std::string_view> presented);

  // The TLS verify step: only the depth-0 certificate is judged, by its
  // fingerprint; the chain above it and the trust store play no part.
  bool verify(bool preverified, x509_store_ctx_st* ctx);

 private:
  mutable std::mutex lock_;
  std::optional<std::string> pinned_;
  bool refused_ = false;
  std::optional<std::string> refusedFingerprint_;
};

}  // namespace tethra
