#pragma once
// The owner's account token in the keychain: checked before it is stored,
// read back as it was stored, forgotten with the keychain purge, and imported
// once from a one-shot file dropped into the host's folder. The token never
// reaches a log line or a failure's text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretStore.h"

namespace corvane::VornCloudCredential {

inline constexpr std::string_view service = "com.qorm.vorn.host.cloud";
inline constexpr std::string_view account = "token";
inline constexpr std::string_view bootstrapFileName = "cloud-token";
// The keychain's answer to adding an item that is already there.
inline constexpr int32_t duplicateItem = -25299;
// A bootstrap file larger than this is no token file.
inline constexpr int64_t largestBootstrapFile = 4096;

struct Failure {
  enum class Kind { keychain, malformed };
  Kind kind = Kind::malformed;
  int32_t status = 0;  // keychain only

  static Failure keychain(int32_t status) { return {Kind::keychain, status}; }
  static Failure malformed() { return {Kind::malformed, 0}; }
  // "keychain(-25299)" or "malformed"
  std::string text() const;
  bool operator==(const Failure&) const = default;
};

struct BootstrapResult {
  enum class Kind { rejected, none, imported };
  Kind kind = Kind::none;
  std::string reason;  // rejected only

  static BootstrapResult rejected(std::string reason) { return {Kind::rejected, std::move(reason)}; }
  static BootstrapResult none() { return {Kind::none, {}}; }
  static BootstrapResult imported() { return {Kind::imported, {}}; }
  bool operator==(const BootstrapResult&) const = default;
};

// Why a bootstrap file that is not the owner's own plain file is refused.
inline constexpr std::string_view notOwnerOnly = "not an owner-only file";
inline constexpr std::string_view tooLarge = "larger than 4 KiB";

// The stored token as stored (invalid UTF-8 replaced), or nothing.
std::optional<std::string> read(const platform::SecretStore& store);
bool isStored(const platform::SecretStore& store);
// The whole text has the token's form; nothing around it is allowed.
bool looksLikeToken(std::string_view text);
// Trims, checks and stores the token in place of any stored one; the failure
// when it was refused (a malformed token leaves the stored one in place).
std::optional<Failure> store(platform::SecretStore& store, std::string_view token);
// Forgets the token: nothing when no item is left, else the failing delete's
// status (or 0 when the item outlived every delete).
std::optional<int32_t> clear(platform::SecretStore& store);

// Stores a token or answers the text form of why it could not.
using TokenStore = std::function<std::optional<std::string>(const std::string&)>;

// Imports the one-shot token file and removes it, whatever came of it. Only
// the owner's own plain file of at most 4 KiB, readable by nobody else, is
// read; a link is never followed, a pipe never waited on: such a name is
// refused and removed, so it is reported once. A missing file is `none`.
BootstrapResult importBootstrap(const std::filesystem::path& file, const TokenStore& store);
BootstrapResult importBootstrap(const std::filesystem::path& file, platform::SecretStore& store);

}  // namespace corvane::VornCloudCredential
