#pragma once
// The widget's own cloud-service credential, answered to "widget_credential".
// The token is handed to the requesting device in the answer only.
#include <boost/json/object.hpp>

#include <string>
#include <variant>

namespace corvane {

struct WidgetCredentialResult {
  struct Granted {
    std::string token;
    std::string cloud;  // the cloud service's base address
    bool operator==(const Granted&) const = default;
  };
  struct Failure {
    std::string error;
    bool operator==(const Failure&) const = default;
  };
  std::variant<Granted, Failure> value;

  bool operator==(const WidgetCredentialResult&) const = default;

  static constexpr const char* notSignedInText = "This Mac is not signed in to a Wendrel account";
  static constexpr const char* couldNotIssueText = "Wendrel could not issue the widget's token";
  static constexpr const char* unreachableText = "Wendrel is out of reach";
  static constexpr const char* tokenRefusedText = "Wendrel does not accept this Mac's account token";

  // {"token", "cloud"} or {"error"}; no "ok" key in either form.
  boost::json::object json() const;
};

}  // namespace corvane
