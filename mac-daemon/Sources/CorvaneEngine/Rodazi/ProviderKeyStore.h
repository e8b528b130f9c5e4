#pragma once
// The judge providers' API keys, one per provider, kept in the secret store
// under the service "com.qorm.vorn.host.keys" with the provider's id as the
// account. A key's shape is checked before it is written; the settings show
// it masked. No key is ever logged.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Net/OutsideServices.h"
#include "platform/SecretStore.h"

namespace corvane {

enum class JudgeProvider { typesafe, openrouter, vercel };

struct JudgeProviders {
  static constexpr std::array<JudgeProvider, 3> allCases{JudgeProvider::typesafe, JudgeProvider::openrouter,
                                                         JudgeProvider::vercel};
  // The raw value: also the secret store's account.
  static std::string_view id(JudgeProvider provider);
  static std::string_view label(JudgeProvider provider);
  // The text under the provider's field; TypeSafe's names the judge's web domain.
  static std::string help(JudgeProvider provider, const OutsideServices& services = OutsideServices::current());
};

class ProviderKeyStore {
 public:
  static constexpr std::string_view service = "com.qorm.vorn.host.keys";
  static constexpr std::size_t minimumLength = 16;  // user-perceived characters

  struct Failure {
    enum class Kind { keychain, malformed };
    Kind kind;
    platform::SecretStore::Status status = platform::SecretStore::success;  // for `keychain`
    bool operator==(const Failure&) const = default;
  };

  explicit ProviderKeyStore(std::shared_ptr<platform::SecretStore> backend);

  bool isStored(JudgeProvider provider) const;
  // The stored key, invalid UTF-8 replaced by U+FFFD; nothing when none can be read.
  std::optional<std::string> key(JudgeProvider provider) const;
  // Trimmed of white space and line breaks; at least 16 characters with none
  // inside, else `malformed` and nothing is written. The store's write replaces
  // the earlier key in one step, so a refused write leaves that key in place.
  std::optional<Failure> store(std::string_view key, JudgeProvider provider);
  // Removes the key; a provider without one is no error.
  void clear(JudgeProvider provider);
  std::optional<std::string> masked(JudgeProvider provider) const;

  // One "•" per character under 9 characters; else the first 4, "••••" and the last 4.
  static std::string masked(std::string_view key);

 private:
  std::shared_ptr<platform::SecretStore> backend_;
};

}  // namespace corvane
