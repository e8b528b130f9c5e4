#pragma once
// The device's calls to the cloud service's account endpoints: signing the
// owner in with the platform's identity token, and asking for a token issued
// for one Mac. Both go out through one transport (the kit's HTTPS client
// unless a test gives another) and fail with one failure type.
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

namespace VornMacToken {
inline constexpr std::string_view path = "v1/me/mac-token";
inline constexpr std::chrono::seconds timeout{20};
using Outcome = std::variant<std::string, CloudFailure>;
// A token issued for the Mac named `label`, asked for with the device's
// account; only one that carries the token prefix is taken.
boost::asio::awaitable<Outcome> issue(AppAccount account, std::string label, CloudTransport transport = {});
}  // namespace VornMacToken

}  // namespace tethra
