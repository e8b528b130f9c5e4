#include "CorvaneApp/DeviceRegistry.h"

#include <boost/json.hpp>

#include <algorithm>

#include "CorvaneCore/Pairing/PairingLink.h"

namespace corvane::DeviceRegistry {

namespace bj = boost::json;

namespace {

std::optional<std::string_view> storedBytes(const platform::UserDefaults& defaults,
                                            std::optional<StoredValue>& holder) {
  holder = defaults.object(devicesKey);
  const auto* bytes = holder ? holder->data() : nullptr;
  if (!bytes) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

List sortedNewestFirst(List list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const PairedDevice& a, const PairedDevice& b) { return a.lastSeen > b.lastSeen; });
  return list;
}

// The list a change starts from. A stored value that cannot be read is moved
// aside first, so that the change does not silently destroy it.
List loadForChange(platform::UserDefaults& defaults) {
  std::optional<StoredValue> holder;
  if (auto bytes = storedBytes(defaults, holder)) {
    if (auto list = PairedDeviceList::fromBytes(*bytes)) return sortedNewestFirst(std::move(*list));
    defaults.set(unreadableKey, *holder);
    return {};
  }
  if (holder) defaults.set(unreadableKey, *holder);  // a value of another type
  return {};
}

// Writes the list only when its bytes differ from what is stored.
List save(platform::UserDefaults& defaults, List list) {
  auto bytes = PairedDeviceList::serialized(list);
  std::optional<StoredValue> holder;
  if (auto stored = storedBytes(defaults, holder); stored && *stored == bytes) return list;
  defaults.set(devicesKey, StoredValue::bytes(bytes));
  return list;
}

}  // namespace

List load(const platform::UserDefaults& defaults) {
  std::optional<StoredValue> holder;
  auto bytes = storedBytes(defaults, holder);
  if (!bytes) return {};
  auto list = PairedDeviceList::fromBytes(*bytes);
  if (!list) return {};
  return sortedNewestFirst(std::move(*list));
}

List seeing(platform::UserDefaults& defaults, std::string_view id, std::optional<std::string_view> name,
            HostClock::WallTime at, bool proven) {
  if (id.empty()) return load(defaults);
  return save(defaults, PairedDeviceList::upserting(loadForChange(defaults), id, name, at, proven));
}

List forgetting(platform::UserDefaults& defaults, std::string_view id) {
  return save(defaults, PairedDeviceList::forgetting(loadForChange(defaults), id));
}

List noteToken(platform::UserDefaults& defaults, std::string_view token) {
  const std::string digest = PairingProof::of(token);
  const auto stored = defaults.object(tokenKey);
  const auto text = stored ? stored->text() : std::nullopt;
  auto list = loadForChange(defaults);
  // A list from before the digest was kept: its token is unknown, so it is taken as this one.
  if (text && *text != digest) list = PairedDeviceList::afterTokenChange(list);
  if (!text || *text != digest) defaults.set(tokenKey, StoredValue(digest));
  return save(defaults, PairedDeviceList::pruned(list, HostClock::wallNow()));
}

List allowingUnlock(platform::UserDefaults& defaults, std::string_view id, std::optional<std::string_view> key) {
  // A new grant answers the dashboard's "give unlock rights again" note.
  if (key && !key->empty()) defaults.remove(grantsResetKey);
  return save(defaults, PairedDeviceList::allowingUnlock(loadForChange(defaults), id, key));
}

void noteOldGrants(platform::UserDefaults& defaults) {
  std::optional<StoredValue> holder;
  auto bytes = storedBytes(defaults, holder);
  if (!bytes) return;
  bj::error_code ec;
  bj::value v = bj::parse(*bytes, ec);
  if (ec || !v.is_array()) return;
  const auto& array = v.get_array();
  if (!std::all_of(array.begin(), array.end(), [](const bj::value& e) { return e.is_object(); })) return;
  for (const auto& e : array) {
    const auto& o = e.get_object();
    auto it = o.find("canUnlock");
    if (it != o.end() && it->value().is_bool() && it->value().get_bool() && !o.contains("unlockKey")) {
      defaults.set(grantsResetKey, true);
      return;
    }
  }
}

}  // namespace corvane::DeviceRegistry
