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
  const bj::value* proven = member(o, "proven");
  if (proven && !proven->is_bool()) return std::nullopt;
  double seconds = lastSeen->to_number<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  PairedDevice out(std::string(id->get_string()),
                   name ? std::optional<std::string>(std::string(name->get_string())) : std::nullopt,
                   fromReferenceSeconds(seconds),
                   key ? std::optional<std::string>(std::string(key->get_string())) : std::nullopt);
  out.proven = proven && proven->get_bool();
  for (auto [key, flag] : {std::pair{"fresh", &out.fresh}, std::pair{"oldToken", &out.beforeToken}}) {
    const bj::value* v = member(o, key);
    if (v && !v->is_bool()) return std::nullopt;
    *flag = v && v->get_bool();
  }
  return out;
}

bj::object PairedDevice::json() const {
  bj::object o{{"id", id}, {"lastSeen", referenceSeconds(lastSeen)}};
  if (name) o["name"] = *name;
  if (unlockKey) o["unlockKey"] = *unlockKey;
  if (proven) o["proven"] = true;
  if (fresh) o["fresh"] = true;
  if (beforeToken) o["oldToken"] = true;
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

std::size_t provenCount(const List& list) {
  return std::size_t(std::count_if(list.begin(), list.end(), [](const PairedDevice& d) { return d.keepsItsPlace(); }));
}

std::size_t placesFor(const List& list) {
  return maxDevices + std::size_t(std::count_if(list.begin(), list.end(), [](const PairedDevice& d) { return d.givesWay(); }));
}

bool hasRoom(const List& list, std::string_view id) {
  if (provenCount(list) < placesFor(list)) return true;
  return std::any_of(list.begin(), list.end(), [&](const PairedDevice& d) { return d.id == id && d.keepsItsPlace(); });
}

bool idFits(std::string_view id) {
  if (id.empty() || id.size() > maxIdBytes) return false;
  return id.size() <= maxIdCharacters || jr::graphemeCount(id) <= maxIdCharacters;
}

std::string keptName(std::string_view name) {
  return jr::textPrefix(jr::withoutHiddenCharacters(name), maxNameCharacters, maxNameBytes);
}

namespace {
// The record whose place a new device takes when the list is full: not
// connected since the token changed before never came back, oldest first.
List::iterator givingWay(List& list) {
  auto best = list.end();
  const auto rank = [](const PairedDevice& d) { return d.beforeToken ? 0 : 1; };
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!it->givesWay()) continue;
    if (best == list.end() || rank(*it) < rank(*best) || (rank(*it) == rank(*best) && it->lastSeen < best->lastSeen))
      best = it;
  }
  return best;
}

// Makes a place for one more proven device; false when none can be made.
bool makePlace(List& list) {
  if (provenCount(list) < maxDevices) return true;
  auto victim = givingWay(list);
  if (victim == list.end()) return false;
  list.erase(victim);
  return true;
}
}  // namespace

List pruned(const List& list, HostClock::WallTime now) {
  List out;
  std::size_t unproven = 0;
  // Newest first, so the newest unproven records are the ones kept.
  List sorted = list;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PairedDevice& a, const PairedDevice& b) { return a.lastSeen > b.lastSeen; });
  for (auto& d : sorted) {
    if (!d.keepsItsPlace()) {
      if (d.lastSeen + unprovenLifetime < now || unproven >= maxUnproven) continue;
      ++unproven;
    }
    out.push_back(std::move(d));
  }
  // The input's own order is kept for what stays.
  List ordered;
  for (const auto& d : list)
    if (std::any_of(out.begin(), out.end(), [&](const PairedDevice& k) { return k.id == d.id; })) ordered.push_back(d);
  return ordered.size() == list.size() ? list : ordered;
}

List upserting(const List& list, std::string_view id, std::optional<std::string_view> name, HostClock::WallTime at,
               bool proven) {
  if (!idFits(id)) return list;
  List out = list;
  bool hasName = name && !name->empty();
  std::optional<std::string> kept;
  if (hasName) kept = keptName(*name);
  const auto find = [&] {
    return std::find_if(out.begin(), out.end(), [&](const PairedDevice& d) { return d.id == id; });
  };
  auto it = find();
  if (it != out.end()) {
    it->lastSeen = at;
    it->beforeToken = false;
    if (hasName) it->name = kept;
    if (proven && it->keepsItsPlace()) {
      it->proven = true;
      it->fresh = false;  // proved again on a later link: it came back
    } else if (proven) {
      if (makePlace(out)) {
        it = find();
        it->proven = true;
        it->fresh = true;
      }
    }
  } else {
    if (proven && !makePlace(out)) return list;
    out.emplace_back(std::string(id), kept, at, std::nullopt);
    out.back().proven = proven;
    out.back().fresh = proven;
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const PairedDevice& a, const PairedDevice& b) { return a.lastSeen > b.lastSeen; });
  return pruned(out, at);
}

List forgetting(const List& list, std::string_view id) {
  List out;
  for (const auto& d : list)
    if (d.id != id) out.push_back(d);
  return out;
}

List keepingProven(const List& list) {
  List out;
  for (const auto& d : list)
    if (d.keepsItsPlace()) out.push_back(d);
  return out;
}

List afterTokenChange(const List& list) {
  List out = keepingProven(list);
  for (auto& d : out) d.beforeToken = true;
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
