#pragma once
// The device's calls to the cloud service's account endpoints: signing the
// owner in with the platform's identity token, saving the owner's name, asking
// for a token issued for one Mac and deleting the account. They go out through
// one transport (the kit's HTTPS client unless a test gives another), which
// sends nothing to an address that is not https, so the account's bearer token
// never leaves in clear. Every path is appended to the base address the
// account carries, after any path of its own.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Cloud/HttpsSession.h"

namespace tethra {

// How a call to the cloud service failed.
struct CloudFailure {
  enum class Kind { refused, unreachable, malformed };
  Kind kind = Kind::unreachable;
  std::string text;  // the service's message (refused) or why nothing usable came back (unreachable)

  static CloudFailure refused(std::string t) { return {Kind::refused, std::move(t)}; }
  static CloudFailure unreachable(std::string t) { return {Kind::unreachable, std::move(t)}; }
  static CloudFailure malformed() { return {Kind::malformed, {}}; }
  std::string description() const;
  friend bool operator==(const CloudFailure&, const CloudFailure&) = default;
};

using CloudTransport = std::function<boost::asio::awaitable<HttpsResponse>(HttpsRequest)>;
// A transport as a client holds it (the client's header stays free of Asio).
struct CloudCalls {
  CloudTransport transport;
};
// The kit's HTTPS client with the system's authorities; one for the process.
CloudTransport defaultCloudTransport();
// Whether the text begins with the cloud service's token prefix.
bool hasCloudTokenPrefix(std::string_view token);

class VornCloudSignIn {
 public:
  using Failure = CloudFailure;
  struct Result {
    std::string token;
    std::optional<std::string> email;
    bool created = false;  // the account was made by this sign-in (status 201)
    friend bool operator==(const Result&, const Result&) = default;
  };
  using Outcome = std::variant<Result, Failure>;
  static constexpr std::string_view path = "v1/auth/apple";
  static constexpr std::chrono::seconds timeout{20};

  explicit VornCloudSignIn(CloudTransport transport = {});
  // Linux has no platform sign-in: the caller hands in the identity token.
  boost::asio::awaitable<Outcome> exchange(std::string identityToken, std::optional<std::string> authorizationCode,
                                           std::string cloud, std::string label) const;

 private:
  CloudTransport transport_;
};

// The owner's given and family name, as the account screens took them.
class VornCloudName {
 public:
  using Failure = CloudFailure;
  static constexpr std::string_view path = "v1/me/name";
  static constexpr std::chrono::seconds timeout{20};

  explicit VornCloudName(CloudTransport transport = {});
  // The request with both names cleaned; nothing when `cloud` is no absolute URL.
  static std::optional<HttpsRequest> request(std::string_view givenName, std::string_view familyName,
                                             const AppAccount& account);
  // Nothing once the service kept the name; otherwise why not.
  boost::asio::awaitable<std::optional<Failure>> save(std::string givenName, std::string familyName,
                                                      AppAccount account) const;

 private:
  CloudTransport transport_;
};

namespace VornMacToken {
inline constexpr std::string_view path = "v1/me/mac-token";
inline constexpr std::chrono::seconds timeout{20};
using Outcome = std::variant<std::string, CloudFailure>;
// The request for a token labelled with the Mac's name; nothing when the account's cloud is no absolute URL.
std::optional<HttpsRequest> request(const AppAccount& account, std::string_view mac);
// A token issued for the Mac named `label`, asked for with the device's
// account; only one that carries the token prefix is taken.
boost::asio::awaitable<Outcome> issue(AppAccount account, std::string label, CloudTransport transport = {});
}  // namespace VornMacToken

// How deleting the account failed.
struct AccountDeletionFailure {
  enum class Kind { refused, unreachable, reauthorizationRequired, malformed };
  Kind kind = Kind::unreachable;
  std::string text;  // the service's message (refused) or why nothing came back (unreachable)

  static AccountDeletionFailure refused(std::string t) { return {Kind::refused, std::move(t)}; }
  static AccountDeletionFailure unreachable(std::string t) { return {Kind::unreachable, std::move(t)}; }
  static AccountDeletionFailure reauthorizationRequired() { return {Kind::reauthorizationRequired, {}}; }
  static AccountDeletionFailure malformed() { return {Kind::malformed, {}}; }
  friend bool operator==(const AccountDeletionFailure&, const AccountDeletionFailure&) = default;
};

class VornCloudAccountDeletion {
 public:
  using Failure = AccountDeletionFailure;
  static constexpr std::string_view path = "v1/me";
  static constexpr std::chrono::seconds timeout{30};
  // The error type of a 409 that asks for a fresh Sign in with Apple first.
  static constexpr std::string_view reauthorizationType = "apple_reauthorization_required";

  explicit VornCloudAccountDeletion(CloudTransport transport = {});
  // "DELETE" with a JSON body (and its "Content-Type") only when both the
  // authorization code and the identity token are given; nothing when the
  // account's cloud is no absolute URL.
  static std::optional<HttpsRequest> request(const AppAccount& account,
                                             const std::optional<std::string>& authorizationCode,
                                             const std::optional<std::string>& identityToken);
  // Nothing once the service confirmed the deletion ("deleted": true).
  boost::asio::awaitable<std::optional<Failure>> deleteAccount(AppAccount account,
                                                               std::optional<std::string> authorizationCode,
                                                               std::optional<std::string> identityToken) const;

 private:
  CloudTransport transport_;
};

}  // namespace tethra
