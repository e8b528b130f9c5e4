#include "CorvaneCore/Link/ICloudSameMac.h"

#include <algorithm>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {
std::optional<std::string> nonEmpty(const boost::json::object& o, std::string_view key) {
  if (auto t = jr::nonEmptyText(o, key)) return std::string(*t);
  return std::nullopt;
}
}  // namespace

std::optional<std::string> ICloudSameMac::machine(std::string_view platformUUID) {
  // Unicode white space and line breaks, not only ASCII blanks, are trimmed.
  auto uuid = jr::trimmed(platformUUID);
  if (uuid.empty()) return std::nullopt;
  const std::string input = "vorn.machine." + std::string(uuid);
  const auto digest = Crypto::sha256(Crypto::view(input));
  return Hex::encode(std::span<const uint8_t>(digest.data(), 16));
}

std::string ICloudSameMac::stamp(HostClock::WallTime t) { return IsoDate::format(t); }

std::optional<ICloudMacEntry> ICloudSameMac::entry(std::string_view macId, std::span<const uint8_t> data) {
  if (macId.empty()) return std::nullopt;
  auto o = jr::parseObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!o) return std::nullopt;
  ICloudMacEntry e;
  e.macId = std::string(macId);
  e.machine = nonEmpty(*o, "machine");
  e.name = nonEmpty(*o, "name");
  e.model = nonEmpty(*o, "model");
  if (auto t = jr::text(*o, "publishedAt")) e.publishedAt = IsoDate::parseInternet(*t);
  return e;
}

std::vector<ICloudMacEntry> ICloudSameMac::entries(const StoredDictionary& store) {
  std::vector<ICloudMacEntry> out;
  for (const auto& [key, value] : store) {
    if (!key.starts_with(keyPrefix)) continue;
    const auto* bytes = value.data();
    if (!bytes) continue;
    if (auto e = entry(std::string_view(key).substr(keyPrefix.size()), *bytes)) out.push_back(std::move(*e));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.macId < b.macId; });
  return out;
}

bool ICloudSameMac::sameNameAndModel(const ICloudMacEntry& a, const ICloudMacEntry& b) {
  return a.name && b.name && *a.name == *b.name && a.model && b.model && *a.model == *b.model;
}

bool ICloudSameMac::isSameMac(const ICloudMacEntry& a, const ICloudMacEntry& b) {
  if (a.machine && b.machine) return *a.machine == *b.machine;
  return sameNameAndModel(a, b);
}

bool ICloudSameMac::isNewer(const ICloudMacEntry& a, const ICloudMacEntry& than) {
  if (!a.publishedAt) return false;
  if (!than.publishedAt) return true;
  return *a.publishedAt > *than.publishedAt;
}

std::vector<ICloudMacEntry> ICloudSameMac::newestPerMac(const std::vector<ICloudMacEntry>& entries) {
  std::vector<ICloudMacEntry> out;
  for (const auto& q : entries) {
    const bool superseded = std::any_of(entries.begin(), entries.end(), [&](const ICloudMacEntry& s) {
      return s.macId != q.macId && isSameMac(s, q) && isNewer(s, q);
    });
    if (!superseded) out.push_back(q);
  }
  return out;
}

std::optional<ICloudSameMac::Rule> ICloudSameMac::rule(const ICloudMacEntry& entry, const ICloudMacEntry& own) {
  if (entry.macId == own.macId) return std::nullopt;
  if (own.machine && entry.machine) {
    return *own.machine == *entry.machine ? std::optional(Rule::sameMachine) : std::nullopt;
  }
  if (entry.machine) return std::nullopt;
  return sameNameAndModel(entry, own) ? std::optional(Rule::legacyNameAndModel) : std::nullopt;
}

std::vector<ICloudSameMac::Ghost> ICloudSameMac::ghosts(const ICloudMacEntry& own, const StoredDictionary& store) {
  std::vector<Ghost> out;
  for (const auto& e : entries(store)) {
    if (auto r = rule(e, own)) out.push_back({e.macId, *r});
  }
  return out;
}

}  // namespace corvane
