#include "TethraKit/Macs/ICloudPairing.h"

#include <boost/json.hpp>

#include <set>

#include "CorvaneCore/IsoDate.h"
#include "platform/KeyValueStore.h"

namespace tethra {

namespace json = boost::json;

namespace icloud_pairing_detail {

const json::value* member(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->value();
}

std::optional<std::string> nonEmptyText(const json::value* v) {
  if (!v || !v->is_string() || v->get_string().empty()) return std::nullopt;
  return std::string(v->get_string());
}

const std::set<char>& hexDigits() {
  static const std::set<char> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  return digits;
}

}  // namespace icloud_pairing_detail

namespace ipd = icloud_pairing_detail;

bool MacIdentity::isSameMac(const MacIdentity& other) const {
  if (machine && other.machine) return *machine == *other.machine;
  return name && other.name && model && other.model && *name == *other.name && *model == *other.model;
}

bool MacIdentity::isNewer(const MacIdentity& other) const {
  if (!publishedAt) return false;
  return !other.publishedAt || *publishedAt > *other.publishedAt;
}

MirrorConfig ICloudMac::config() const {
  const std::string first = hosts.empty() ? std::string() : hosts.front();
  std::optional<std::string> print;
  if (fingerprint && !fingerprint->empty()) print = fingerprint;
  return MirrorConfig(first, port, token, hosts, print);
}

ICloudSelection::ICloudSelection(const std::vector<ICloudMac>& macs) {
  const std::size_t n = macs.size();
  std::vector<MacIdentity> ids;
  ids.reserve(n);
  for (const auto& m : macs) ids.push_back(m.identity());
  std::vector<bool> superseded(n, false);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n && !superseded[i]; ++j)
      if (j != i && ids[j].isSameMac(ids[i]) && ids[j].isNewer(ids[i])) superseded[i] = true;
  std::vector<std::size_t> keptAt;
  for (std::size_t i = 0; i < n; ++i) {
    if (superseded[i]) {
      ++dropped_;
    } else {
      keptAt.push_back(i);
      kept_.push_back(macs[i]);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!superseded[i]) continue;
    std::optional<std::size_t> only;
    int matches = 0;
    for (auto h : keptAt)
      if (ids[h].isSameMac(ids[i])) {
        ++matches;
        only = h;
      }
    if (matches == 1) replaced_.push_back({macs[i], macs[*only]});
  }
  for (auto f : keptAt)
    for (auto g : keptAt)
      if (g != f && ids[g].isSameMac(ids[f])) {
        undecided_.push_back(macs[f]);
        break;
      }
}

std::optional<ICloudMac> ICloudPairing::decode(std::string_view data) {
  boost::system::error_code ec;
  auto parsed = json::parse(data, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& o = parsed.get_object();
  ICloudMac mac;
  const auto* token = ipd::member(o, "token");
  if (!token || !token->is_string() || token->get_string().empty()) return std::nullopt;
  mac.token = std::string(token->get_string());
  const auto* port = ipd::member(o, "port");
  if (!port || !port->is_int64() || port->get_int64() <= 0) return std::nullopt;
  mac.port = port->get_int64();
  const auto* hosts = ipd::member(o, "hosts");
  if (!hosts || !hosts->is_array()) return std::nullopt;
  for (const auto& h : hosts->get_array()) {
    if (!h.is_string()) return std::nullopt;
    if (!h.get_string().empty()) mac.hosts.emplace_back(h.get_string());
  }
  if (mac.hosts.empty()) return std::nullopt;
  mac.name = ipd::nonEmptyText(ipd::member(o, "name"));
  mac.fingerprint = ipd::nonEmptyText(ipd::member(o, "fingerprint"));
  mac.model = ipd::nonEmptyText(ipd::member(o, "model"));
  mac.tunnelAuth = ipd::nonEmptyText(ipd::member(o, "tunnel"));
  mac.machine = machine(ipd::member(o, "machine"));
  mac.publishedAt = publishedAt(ipd::member(o, "publishedAt"));
  return mac;
}

std::optional<std::string> ICloudPairing::machine(const json::value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string id(value->get_string());
  for (auto& c : id)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (id.size() != 32) return std::nullopt;
  for (char c : id)
    if (!ipd::hexDigits().count(c)) return std::nullopt;
  return id;
}

std::optional<corvane::HostClock::WallTime> ICloudPairing::publishedAt(const json::value* value) {
  if (!value || !value->is_string() || value->get_string().empty()) return std::nullopt;
  const std::string_view text(value->get_string());
  if (auto t = corvane::IsoDate::parseInternet(text)) return t;
  return corvane::IsoDate::parseInternetFractional(text);
}

std::vector<ICloudMac> ICloudPairing::published(const corvane::StoredDictionary& store,
                                                const std::vector<std::string>& excludingHosts) {
  const std::set<std::string, std::less<>> excluded(excludingHosts.begin(), excludingHosts.end());
  std::vector<ICloudMac> out;
  for (const auto& [key, value] : store) {
    if (!std::string_view(key).starts_with(keyPrefix)) continue;
    const auto* bytes = value.data();
    if (!bytes) continue;
    auto mac = decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!mac) continue;
    bool shares = false;
    for (const auto& h : mac->hosts) shares = shares || excluded.count(h) > 0;
    if (!shares) out.push_back(std::move(*mac));
  }
  return out;
}

std::vector<ICloudMac> ICloudPairing::published(const platform::KeyValueStore& store,
                                                const std::vector<std::string>& excludingHosts) {
  return published(store.dictionary(), excludingHosts);
}

std::vector<ICloudMac> ICloudPairing::macs(const corvane::StoredDictionary& store,
                                           const std::vector<std::string>& excludingHosts) {
  return ICloudSelection(published(store, excludingHosts)).kept();
}

std::vector<ICloudMac> ICloudPairing::macs(const platform::KeyValueStore& store,
                                           const std::vector<std::string>& excludingHosts) {
  return macs(store.dictionary(), excludingHosts);
}

std::string ICloudDevicePresence::key(std::string_view deviceId) {
  return std::string(keyPrefix) + std::string(deviceId);
}

std::optional<std::string> ICloudDevicePresence::payload(std::string_view name, std::string_view model,
                                                         corvane::HostClock::WallTime seen) {
  // Inserted in key order: the object keeps the order it was built in.
  json::object o;
  o["model"] = model;
  o["name"] = name;
  o["seen"] = corvane::IsoDate::format(seen);
  return json::serialize(o);
}

void ICloudDevicePresence::publish(corvane::HostClock::WallTime) {}

}  // namespace tethra
