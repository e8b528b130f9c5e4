#include "VornTurnActivity/WidgetVault.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include <mutex>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"

namespace tethra {

namespace json = boost::json;
namespace jr = corvane::jr;

namespace {

struct StoreSlot {
  std::mutex lock;
  std::shared_ptr<platform::SecretStore> store;
  static StoreSlot& shared() {
    static StoreSlot slot;
    return slot;
  }
};

bool isAbsoluteUrl(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  return parsed.has_value();
}

std::optional<std::vector<std::string>> textsFrom(std::string_view bytes) {
  auto parsed = jr::parseContainer(bytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : parsed->get_array()) {
    auto text = jr::text(v);
    if (!text) return std::nullopt;
    out.emplace_back(*text);
  }
  return out;
}

std::string encodedTexts(const std::vector<std::string>& texts) {
  json::array a;
  for (const auto& t : texts) a.emplace_back(t);
  return json::serialize(a);
}

}  // namespace

void WidgetVault::install(std::shared_ptr<platform::SecretStore> store) {
  auto& slot = StoreSlot::shared();
  std::lock_guard guard(slot.lock);
  slot.store = std::move(store);
}

std::shared_ptr<platform::SecretStore> WidgetVault::store() {
  auto& slot = StoreSlot::shared();
  std::lock_guard guard(slot.lock);
  if (!slot.store) slot.store = platform::openFileSecretStore(platform::secretsFolder());
  return slot.store;
}

std::optional<std::string> WidgetVault::read(std::string_view item) { return store()->secret(service, item); }

void WidgetVault::write(std::string_view item, const std::optional<std::string>& bytes) {
  auto s = store();
  // Neither status is looked at: a missing item is no failure, and a failed
  // add shows as a missing item to whoever reads it back.
  s->remove(service, item);
  if (bytes) s->write(service, item, *bytes);
}

std::string WidgetVault::encoded(const WidgetCredential& credential) {
  return json::serialize(json::object{{"token", credential.token}, {"cloud", credential.cloud}});
}

std::optional<WidgetCredential> WidgetVault::credentialFrom(std::string_view bytes) {
  auto object = jr::parseObject(bytes);
  if (!object) return std::nullopt;
  auto token = jr::text(*object, "token");
  auto cloud = jr::text(*object, "cloud");
  if (!token || !cloud || !isAbsoluteUrl(*cloud)) return std::nullopt;
  return WidgetCredential{std::string(*token), std::string(*cloud)};
}

std::string WidgetVault::encoded(const std::vector<QuickApp>& apps) {
  json::array a;
  for (const auto& app : apps) {
    json::object o{{"bundleId", app.bundleId}, {"name", app.name}, {"mac", app.mac}};
    if (app.icon) o["icon"] = corvane::Base64::encode(*app.icon);
    a.emplace_back(std::move(o));
  }
  return json::serialize(a);
}

std::optional<std::vector<QuickApp>> WidgetVault::quickAppsFrom(std::string_view bytes) {
  auto parsed = jr::parseContainer(bytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<QuickApp> out;
  for (const auto& v : parsed->get_array()) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    auto bundleId = jr::text(o, "bundleId");
    auto name = jr::text(o, "name");
    auto mac = jr::text(o, "mac");
    if (!bundleId || !name || !mac) return std::nullopt;
    QuickApp app{std::string(*bundleId), std::string(*name), std::string(*mac), std::nullopt};
    if (const auto* icon = jr::find(o, "icon"); icon && !icon->is_null()) {
      // An icon that is not Base64 text makes the list unreadable, as any other wrong member.
      auto text = jr::text(*icon);
      if (!text) return std::nullopt;
      auto decoded = corvane::Base64::decode(*text);
      if (!decoded) return std::nullopt;
      app.icon = std::move(*decoded);
    }
    out.push_back(std::move(app));
  }
  return out;
}

std::optional<WidgetCredential> WidgetVault::credential() {
  auto bytes = read(credentialItem);
  if (!bytes) return std::nullopt;
  return credentialFrom(*bytes);
}

void WidgetVault::setCredential(const std::optional<WidgetCredential>& value) {
  write(credentialItem, value ? std::optional<std::string>(encoded(*value)) : std::nullopt);
}

std::optional<std::string> WidgetVault::pushToken() {
  auto bytes = read(pushTokenItem);
  if (!bytes) return std::nullopt;
  return corvane::TerminalText::repaired(*bytes);
}

void WidgetVault::setPushToken(const std::optional<std::string>& token) { write(pushTokenItem, token); }

std::vector<std::string> WidgetVault::macs() {
  auto bytes = read(macsItem);
  if (!bytes) return {};
  return textsFrom(*bytes).value_or(std::vector<std::string>{});
}

void WidgetVault::setMacs(const std::vector<std::string>& macs) { write(macsItem, encodedTexts(macs)); }

std::vector<QuickApp> WidgetVault::quickApps() {
  auto bytes = read(quickAppsItem);
  if (!bytes) return {};
  return quickAppsFrom(*bytes).value_or(std::vector<QuickApp>{});
}

void WidgetVault::setQuickApps(const std::vector<QuickApp>& apps) { write(quickAppsItem, encoded(apps)); }

bool WidgetVault::needsRenewal() { return read(renewalItem).has_value(); }

void WidgetVault::setNeedsRenewal(bool value) {
  write(renewalItem, value ? std::optional<std::string>(std::string(1, '\x01')) : std::nullopt);
}

std::vector<std::string> WidgetVault::remember(std::string_view mac) {
  const std::string trimmed(jr::trimmed(mac));
  if (trimmed.empty()) return macs();
  auto list = macs();
  for (const auto& known : list)
    if (known == trimmed) return macs();
  list.push_back(trimmed);
  setMacs(list);
  return list;
}

}  // namespace tethra
