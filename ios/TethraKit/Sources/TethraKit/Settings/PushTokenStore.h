#pragma once
// The device's push tokens, kept in the application's user defaults, and the
// "push_token" messages that hand them to every Mac the session connects to.
// Writing a token (or removing it) always posts `changed`. The widget's own
// token lives in the widget vault, which the widget extension writes.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.h"

namespace tethra {

namespace PushTokenStore {
inline constexpr std::string_view tokenKey = "vorn.push.token";
inline constexpr std::string_view activityStartTokenKey = "vorn.island.start.token";
inline constexpr std::string_view changed = "vorn.push.token.changed";

std::optional<std::string> token();
void setToken(std::optional<std::string> value);
std::optional<std::string> activityStartToken();
void setActivityStartToken(std::optional<std::string> value);

std::string_view environment();  // "production" or "sandbox"
std::string_view platform();     // "macos"
// This computer's name; "Mac" when the system gives none.
std::string deviceName();
// The name given the system's answer: "Mac" when there is none or it is empty.
std::string deviceName(const std::optional<std::string>& systemName);

// The notification token's message, or nothing when none (or an empty one) is stored.
std::optional<boost::json::object> registrationMessage();
// Notification token, live-activity start token ("kind" "activity_start"),
// widget token ("kind" "widget"), each when present and not empty.
std::vector<boost::json::object> registrationMessages();
}  // namespace PushTokenStore

}  // namespace tethra
