#include "CorvaneCore/Pairing/PairedDevice.h"

#include "CorvaneCore/JsonRead.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace bj = boost::json;

namespace {
std::optional<std::string> nonEmpty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}
const bj::value* member(const bj::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return nullptr;
  return &it->value();
}
}  // namespace

PairedDevice::PairedDevice(std::string id_, std::optional<std::string> name_, HostClock::WallTime lastSeen_,
                           std::optional<std::string> unlockKey_)
    : id(std::move(id_)), name(std::move(name_)), lastSeen(lastSeen_), unlockKey(nonEmpty(std::move(unlockKey_))) {}

std::optional<PairedDevice> PairedDevice::from(const bj::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  const bj::value* id = member(o, "id");
  const bj::value* lastSeen = member(o, "lastSeen");
  const bj::value* name = member(o, "name");
  const bj::value* key = member(o, "unlockKey");
  if (!id || !id->is_string() || !lastSeen || !lastSeen->is_number()) return std::nullopt;
  if ((name && !name->is_string()) || (key && !key->is_string())) return std::nullopt;
  double seconds = lastSeen->to_number<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  return PairedDevice(std::string(id->get_string()),
                      name ? std::optional<std::string>(std::string(name->get_string())) : std::nullopt,
                      fromReferenceSeconds(seconds),
                      key ? std::optional<std::string>(std::string(key->get_string())) : std::nullopt);
}

bj::object PairedDevice::json() const {
  bj::object o{{"id", id}, {"lastSeen", referenceSeconds(lastSeen)}};
  if (name) o["name"] = *name;
  if (unlockKey) o["unlockKey"] = *unlockKey;
  return o;
}

namespace PairedDeviceList {

std::optional<List> from(const bj::value& v) {
  if (!v.is_array()) return std::nullopt;
  List out;
  for (const auto& e : v.get_array()) {
    auto d = PairedDevice::from(e);
    if (!d) return std::nullopt;
    out.push_back(std::move(*d));
  }
  return out;
}

std::optional<List> fromBytes(std::string_view bytes) {
  bj::error_code ec;
  auto v = bj::parse(bytes, ec);
  if (ec) return std::nullopt;
  return from(v);
}

std::string serialized(const List& list) {
  bj::array a;
  for (const auto& d : list) a.emplace_back(d.json());
  return bj::serialize(a);
}

bool hasRoom(const List& list, std::string_view id) {
  return list.size() < maxDevices ||
         std::any_of(list.begin(), list.end(), [&](const PairedDevice& d) { return d.id == id; });
}

List upserting(const List& list, std::string_view id, std::optional<std::string_view> name, HostClock::WallTime at) {
  if (id.empty() || (id.size() > maxIdCharacters && jr::graphemeCount(id) > maxIdCharacters)) return list;
  if (!hasRoom(list, id)) return list;
  List out = list;
  bool hasName = name && !name->empty();
  std::optional<std::string> kept;
  if (hasName) kept = jr::graphemePrefix(*name, maxNameCharacters);
  auto it = std::find_if(out.begin(), out.end(), [&](const PairedDevice& d) { return d.id == id; });
  if (it != out.end()) {
    it->lastSeen = at;
    if (hasName) it->name = kept;
  } else {
    out.emplace_back(std::string(id), kept, at, std::nullopt);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const PairedDevice& a, const PairedDevice& b) { return a.lastSeen > b.lastSeen; });
  return out;
}

List allowingUnlock(const List& list, std::string_view id, std::optional<std::string_view> key) {
  List out = list;
  for (auto& d : out)
    if (d.id == id) d.unlockKey = key && !key->empty() ? std::optional<std::string>(std::string(*key)) : std::nullopt;
  return out;
}

std::map<std::string, std::string> unlockers(const List& list) {
  std::map<std::string, std::string> out;
  for (const auto& d : list)
    if (d.unlockKey) out.emplace(d.id, *d.unlockKey);
  return out;
}

}  // namespace PairedDeviceList

}  // namespace corvane
