#pragma once
// The host's own TLS identity: a P-256 key with a self-signed certificate, kept
// in an owner-only folder (cert.pem, identity.p12 under a random passphrase,
// passphrase) and loaded into memory at every start. Devices pin the SHA-256 of
// the served certificate. OpenSSL stays out of this header: the viewer server
// hands its SSL_CTX to `configure`.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace corvane {

class TLSIdentity {
 public:
  static constexpr const char* certificateFile = "cert.pem";
  static constexpr const char* identityFile = "identity.p12";
  static constexpr const char* passphraseFile = "passphrase";
  static constexpr const char* leftoverKeyFile = "key.pem";  // never left behind
  static constexpr int validityDays = 3650;
  static constexpr const char* commonName = "Vorn Host";
  static constexpr bool isSupported = true;
  static constexpr std::size_t maxFailureText = 200;

  struct Failure {
    enum class Kind { openssl, importFailed, unsupported, noIdentity, fileSystem };
    Kind kind = Kind::noIdentity;
    std::string text;     // for openssl and fileSystem
    int32_t status = 0;   // for importFailed
    std::string describe() const;
  };
  // Load: an identity, nothing (files missing or unreadable), or a failure.
  using Loaded = std::variant<std::optional<TLSIdentity>, Failure>;
  using Made = std::variant<TLSIdentity, Failure>;

  static Made loadOrCreate(const std::filesystem::path& folder);
  static Loaded load(const std::filesystem::path& folder);
  static std::optional<Failure> create(const std::filesystem::path& folder);
  // The fingerprint of cert.pem, without importing anything.
  static std::optional<std::string> fingerprint(const std::filesystem::path& folder);
  // The fingerprint of the identity in `folder`, made first when the folder holds none, so that a pairing link
  // printed before the host's first run names the certificate the host will serve. None when making it fails.
  static std::optional<std::string> fingerprintMakingIdentity(const std::filesystem::path& folder);
  static std::string fingerprintOf(std::span<const uint8_t> der);
  // $HOME/Library/Application Support/Vorn/tls
  static std::filesystem::path defaultFolder();

  // 64 lower-case hexadecimal digits of SHA-256 over the certificate's DER bytes.
  const std::string& fingerprint() const { return fingerprint_; }
  const std::vector<uint8_t>& certificateDer() const { return der_; }
  // Serves this identity on `ctx`: certificate, private key, TLS 1.2 at least.
  bool configure(ssl_ctx_st* ctx, std::string* error = nullptr) const;

 private:
  struct Material;
  TLSIdentity() = default;
  std::shared_ptr<const Material> material_;
  std::vector<uint8_t> der_;
  std::string fingerprint_;
};

// Whether the listener may carry secrets. Without an identity that could be made,
// the host says so and never pairs or sends a token over plain text.
struct TransportSecurity {
  enum class State { secure, switchedOff, unavailable };
  State state = State::unavailable;
  std::optional<TLSIdentity> identity;
  std::string reason;  // why there is no identity

  // TLS switched off in the configuration is the owner's choice; a failed
  // identity is not, and then pairing and tokens stay off the wire.
  bool mayCarrySecrets() const { return state != State::unavailable; }
  // The log line for the start of the listener, none when all is well.
  std::optional<std::string> line() const;

  static TransportSecurity establish(const std::filesystem::path& folder, bool tlsEnabled);
};

}  // namespace corvane
