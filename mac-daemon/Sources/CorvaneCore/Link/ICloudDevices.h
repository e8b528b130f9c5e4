#pragma once
// The owner's phones and tablets, from the presence entries ("vorn.device." + id)
// that the device app keeps in the iCloud key-value store.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

struct ICloudDevice {
  std::string id;
  std::string name;
  std::string model;
  HostClock::WallTime seen;

  // "ipad", "laptopcomputer" or "iphone", by the model's case-sensitive prefix.
  std::string_view symbol() const;
  bool operator==(const ICloudDevice&) const = default;
};

struct ICloudDevices {
  static constexpr std::string_view keyPrefix = "vorn.device.";
  static constexpr std::chrono::seconds freshFor{2'592'000};  // 30 days
  static constexpr std::string_view defaultModel = "iPhone";

  static std::optional<ICloudDevice> device(std::string_view id, std::span<const uint8_t> data);
  // Devices seen within the last 30 days (or in the future), most recent first.
  static std::vector<ICloudDevice> devices(const StoredDictionary& store, HostClock::WallTime now);
};

}  // namespace corvane
