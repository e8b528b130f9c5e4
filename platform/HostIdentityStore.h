#pragma once
// The tunnel endpoint's identity key in the keychain: made once from the
// secure random source, then the same 32 bytes at every start, so that the
// Mac's endpoint id never changes and devices keep finding it. An item that
// does not hold exactly 32 bytes is reported and left as it is.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/SecretStore.h"
#include "platform/SecureRandom.h"

namespace platform {

class HostIdentityStore {
 public:
  static constexpr std::string_view service = "com.qorm.vorn.host.iroh";
  static constexpr std::string_view account = "endpoint-key";
  static constexpr std::size_t keyBytes = 32;

  using Key = std::array<uint8_t, keyBytes>;

  struct Failure {
    enum class Kind { keychain, malformed };
    Kind kind = Kind::keychain;
    SecretStore::Status status = 0;  // keychain: the store's or the random source's status

    // "keychain(-25291)" or "malformed", for the caller's log line.
    std::string description() const;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  using Result = std::variant<Key, Failure>;

  explicit HostIdentityStore(std::shared_ptr<SecretStore> store, SecureRandom random = systemRandom);

  Result loadOrCreate() const;

 private:
  std::shared_ptr<SecretStore> store_;
  SecureRandom random_;
};

}  // namespace platform
