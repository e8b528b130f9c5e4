#include "TethraKit/Macs/MacStore.h"

#include <boost/json.hpp>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/KitDefaults.h"

namespace tethra {

namespace json = boost::json;

namespace mac_store_detail {

platform::StoredValue bytesOf(const std::string& text) { return platform::StoredValue::bytes(text); }

// A value under the list key that does not read as a list is copied aside
// before anything replaces it.
void keepUnreadableAside(platform::UserDefaults& defaults) {
  auto stored = defaults.object(MacStore::listKey);
  if (!stored) return;
  if (const auto* bytes = stored->data()) {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (MacStore::decoded(text)) return;
  }
  if (auto error = defaults.set(MacStore::unreadableKey, *stored)) {
    ViewerLog::log("lista de Macs ilegível · não deu para guardar à parte: " + *error);
    return;
  }
  ViewerLog::log("lista de Macs ilegível · guardada à parte em " + std::string(MacStore::unreadableKey));
}

}  // namespace mac_store_detail

namespace msd = mac_store_detail;

std::string MacStore::encoded(const std::vector<MacEntry>& macs) {
  json::array list;
  for (const auto& m : macs) list.push_back(m.json());
  return json::serialize(list);
}

std::optional<std::vector<MacEntry>> MacStore::decoded(std::string_view data) {
  boost::system::error_code ec;
  auto parsed = json::parse(data, ec);
  if (ec || !parsed.is_array()) return std::nullopt;
  std::vector<MacEntry> out;
  for (const auto& v : parsed.get_array()) {
    auto e = MacEntry::from(v);
    if (!e) return std::nullopt;
    out.push_back(std::move(*e));
  }
  return out;
}

std::vector<MacEntry> MacStore::load(platform::UserDefaults& defaults) {
  if (auto bytes = defaults.data(listKey)) {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto list = decoded(text)) return *list;
  }
  auto older = MirrorConfigStore::load(defaults);
  if (!older) return {};
  std::vector<MacEntry> list{MacEntry(MacUuid::random(), *older, std::nullopt, false)};
  msd::keepUnreadableAside(defaults);
  if (!save(defaults, list)) setActive(defaults, list.front().id);
  return list;
}

std::optional<std::string> MacStore::save(platform::UserDefaults& defaults, const std::vector<MacEntry>& macs) {
  msd::keepUnreadableAside(defaults);
  return defaults.set(listKey, msd::bytesOf(encoded(macs)));
}

void MacStore::setActive(platform::UserDefaults& defaults, const std::optional<std::string>& id) {
  if (!id) {
    defaults.remove(activeKey);
    return;
  }
  defaults.set(activeKey, platform::StoredValue(MacUuid::canonical(*id).value_or(*id)));
}

std::optional<std::string> MacStore::activeId(const platform::UserDefaults& defaults) {
  auto text = defaults.text(activeKey);
  if (!text) return std::nullopt;
  return MacUuid::canonical(*text);
}

void MacStore::clear(platform::UserDefaults& defaults) {
  defaults.remove(listKey);
  defaults.remove(activeKey);
  defaults.remove(unreadableKey);
  MirrorConfigStore::clear(defaults);
}

std::vector<MacEntry> MacStore::load() { return load(*KitDefaults::standard()); }
std::optional<std::string> MacStore::save(const std::vector<MacEntry>& macs) {
  return save(*KitDefaults::standard(), macs);
}
void MacStore::setActive(const std::optional<std::string>& id) { setActive(*KitDefaults::standard(), id); }
std::optional<std::string> MacStore::activeId() { return activeId(*KitDefaults::standard()); }
void MacStore::clear() { clear(*KitDefaults::standard()); }

}  // namespace tethra
