#include "TethraKit/Settings/PushTokenStore.h"

#include <unistd.h>

#include <climits>

#include "TethraKit/BuildSettings.h"
#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "VornTurnActivity/PushEnvironment.h"
#include "VornTurnActivity/WidgetVault.h"

namespace tethra {

namespace {

void pushStore(std::string_view key, std::optional<std::string> value) {
  auto defaults = KitDefaults::standard();
  if (value) defaults->set(key, *value);
  else defaults->remove(key);
  KitNotifications::post(PushTokenStore::changed);
}

boost::json::object pushMessage(const std::string& token, std::optional<std::string_view> kind) {
  boost::json::object o{{"type", "push_token"},
                        {"token", token},
                        {"platform", PushTokenStore::platform()},
                        {"environment", PushTokenStore::environment()},
                        {"name", PushTokenStore::deviceName()}};
  if (kind) o["kind"] = *kind;
  return o;
}

}  // namespace

std::optional<std::string> PushTokenStore::token() { return KitDefaults::standard()->text(tokenKey); }
void PushTokenStore::setToken(std::optional<std::string> value) { pushStore(tokenKey, std::move(value)); }
std::optional<std::string> PushTokenStore::activityStartToken() {
  return KitDefaults::standard()->text(activityStartTokenKey);
}
void PushTokenStore::setActivityStartToken(std::optional<std::string> value) {
  pushStore(activityStartTokenKey, std::move(value));
}

std::string_view PushTokenStore::environment() { return PushEnvironment::current(); }
std::string_view PushTokenStore::platform() { return BuildSettings::platform; }

std::string PushTokenStore::deviceName(const std::optional<std::string>& systemName) {
  return systemName && !systemName->empty() ? *systemName : std::string("Mac");
}

std::string PushTokenStore::deviceName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return deviceName(std::nullopt);
  return deviceName(std::string(buffer));
}

std::optional<boost::json::object> PushTokenStore::registrationMessage() {
  auto t = token();
  if (!t || t->empty()) return std::nullopt;
  return pushMessage(*t, std::nullopt);
}

std::vector<boost::json::object> PushTokenStore::registrationMessages() {
  std::vector<boost::json::object> out;
  if (auto m = registrationMessage()) out.push_back(std::move(*m));
  if (auto a = activityStartToken(); a && !a->empty()) out.push_back(pushMessage(*a, "activity_start"));
  if (auto w = WidgetVault::pushToken(); w && !w->empty()) out.push_back(pushMessage(*w, "widget"));
  return out;
}

}  // namespace tethra
