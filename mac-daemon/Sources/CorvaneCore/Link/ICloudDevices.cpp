#include "CorvaneCore/Link/ICloudDevices.h"

#include <algorithm>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::string_view ICloudDevice::symbol() const {
  if (model.starts_with("iPad")) return "ipad";
  if (model.starts_with("Mac")) return "laptopcomputer";
  return "iphone";
}

std::optional<ICloudDevice> ICloudDevices::device(std::string_view id, std::span<const uint8_t> data) {
  if (id.empty()) return std::nullopt;
  auto o = jr::parseObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!o) return std::nullopt;
  auto seenText = jr::text(*o, "seen");
  if (!seenText) return std::nullopt;
  auto seen = IsoDate::parseInternet(*seenText);
  if (!seen) return std::nullopt;
  ICloudDevice d;
  d.id = std::string(id);
  d.model = std::string(jr::nonEmptyText(*o, "model").value_or(defaultModel));
  d.name = jr::nonEmptyText(*o, "name") ? std::string(*jr::nonEmptyText(*o, "name")) : d.model;
  d.seen = *seen;
  return d;
}

std::vector<ICloudDevice> ICloudDevices::devices(const StoredDictionary& store, HostClock::WallTime now) {
  std::vector<ICloudDevice> out;
  for (const auto& [key, value] : store) {
    if (!key.starts_with(keyPrefix)) continue;
    const auto* bytes = value.data();
    if (!bytes) continue;
    auto d = device(std::string_view(key).substr(keyPrefix.size()), *bytes);
    if (!d) continue;
    if (now - d->seen > freshFor) continue;
    out.push_back(std::move(*d));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.seen > b.seen; });
  return out;
}

}  // namespace corvane
