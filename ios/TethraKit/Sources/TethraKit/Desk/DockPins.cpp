#include "TethraKit/Desk/DockPins.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "platform/UserDefaults.h"

namespace tethra {

namespace json = boost::json;

DockPins::DockPins(std::string_view mac, std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)),
      key_(std::string(keyPrefix) + std::string(mac)),
      nativeKey_(std::string(nativeKeyPrefix) + std::string(mac)) {}

std::vector<DockPin> DockPins::pins() const {
  auto bytes = defaults_ ? defaults_->data(key_) : std::nullopt;
  if (!bytes) return {};
  boost::system::error_code ec;
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), ec);
  if (ec || !parsed.is_array()) return {};
  std::vector<DockPin> out;
  for (const auto& v : parsed.as_array()) {
    const auto* o = v.if_object();
    const auto* id = o ? o->if_contains("bundleId") : nullptr;
    const auto* name = o ? o->if_contains("name") : nullptr;
    if (!id || !name || !id->is_string() || !name->is_string()) return {};
    out.push_back({std::string(id->get_string()), std::string(name->get_string())});
  }
  return out;
}

bool DockPins::isPinned(std::string_view bundleId) const {
  const auto list = pins();
  return std::any_of(list.begin(), list.end(), [&](const DockPin& p) { return p.bundleId == bundleId; });
}

void DockPins::store(const std::vector<DockPin>& list) {
  if (!defaults_) return;
  json::array array;
  for (const auto& p : list) array.push_back(json::object{{"bundleId", p.bundleId}, {"name", p.name}});
  const auto text = json::serialize(array);
  defaults_->set(key_, platform::StoredValue(platform::StoredValue::Bytes(text.begin(), text.end())));
}

void DockPins::pin(const DockPin& pin) {
  auto list = pins();
  if (std::any_of(list.begin(), list.end(), [&](const DockPin& p) { return p.bundleId == pin.bundleId; })) return;
  list.push_back(pin);
  store(list);
}

void DockPins::unpin(std::string_view bundleId) {
  auto list = pins();
  std::erase_if(list, [&](const DockPin& p) { return p.bundleId == bundleId; });
  store(list);
}

void DockPins::reorder(const std::vector<std::string>& order) {
  const auto list = pins();
  std::vector<DockPin> out;
  std::vector<bool> taken(list.size(), false);
  for (const auto& id : order)
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!taken[i] && list[i].bundleId == id) {
        out.push_back(list[i]);
        taken[i] = true;
        break;
      }
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!taken[i]) out.push_back(list[i]);
  store(out);
}

DockReveal::DockReveal(std::optional<Key> t, const std::set<Key>& shown, bool wantsScroll)
    : target(std::move(t)), present(target && shown.count(*target) != 0), scrolls(wantsScroll) {}

std::optional<DockReveal::Key> DockReveal::targetFor(const std::optional<std::string>& opening,
                                                     const std::optional<std::string>& focusedNative,
                                                     const std::optional<std::string>& frontApp,
                                                     const std::optional<TabKey>& frontWindow) {
  if (opening) return Key(appKey(*opening));
  if (focusedNative) return Key(*focusedNative);
  if (frontApp) return Key(appKey(*frontApp));
  if (frontWindow) return Key(*frontWindow);
  return std::nullopt;
}

}  // namespace tethra
