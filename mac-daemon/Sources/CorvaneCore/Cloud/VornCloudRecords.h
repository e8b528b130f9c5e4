#pragma once
// The cloud service's small answers, read by the same strict rules as the
// account record: every field required unless marked optional.
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct VornCloudUsage {
  struct Totals {
    int64_t requests = 0;
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    int64_t cacheReadTokens = 0;
    int64_t cacheWriteTokens = 0;
    bool operator==(const Totals&) const = default;
  };
  int64_t days = 0;
  Totals totals;
  static std::optional<VornCloudUsage> from(const boost::json::value& v);
  bool operator==(const VornCloudUsage&) const = default;
};

struct VornCloudModel {
  std::string id;
  std::string provider;
  static std::optional<VornCloudModel> from(const boost::json::value& v);
  bool operator==(const VornCloudModel&) const = default;
};

struct VornCloudModels {
  std::vector<VornCloudModel> data;
  static std::optional<VornCloudModels> from(const boost::json::value& v);
  bool operator==(const VornCloudModels&) const = default;
};

struct VornCloudDeviceReply {
  struct Device {
    std::string id;
    std::string platform;
    std::string environment;
    bool operator==(const Device&) const = default;
  };
  Device device;
  static std::optional<VornCloudDeviceReply> from(const boost::json::value& v);
  bool operator==(const VornCloudDeviceReply&) const = default;
};

struct VornCloudDevicesReply {
  int64_t reported = 0;
  std::vector<std::string> disabledDevices;
  std::optional<bool> sessionsRecorded;
  static std::optional<VornCloudDevicesReply> from(const boost::json::value& v);
  bool operator==(const VornCloudDevicesReply&) const = default;
};

struct VornCloudOK {
  bool ok = false;
  static std::optional<VornCloudOK> from(const boost::json::value& v);
  bool operator==(const VornCloudOK&) const = default;
};

struct VornCloudRelayKeyReply {
  std::string key;
  static std::optional<VornCloudRelayKeyReply> from(const boost::json::value& v);
  bool operator==(const VornCloudRelayKeyReply&) const = default;
};

struct VornCloudWidgetTokenReply {
  std::string token;
  static std::optional<VornCloudWidgetTokenReply> from(const boost::json::value& v);
  bool operator==(const VornCloudWidgetTokenReply&) const = default;
};

// For one notice: the devices it was meant for, sent to, no longer registered, failed.
struct VornCloudPushReply {
  int64_t devices = 0;
  int64_t sent = 0;
  int64_t unregistered = 0;
  int64_t failed = 0;
  static std::optional<VornCloudPushReply> from(const boost::json::value& v);
  bool operator==(const VornCloudPushReply&) const = default;
};

}  // namespace corvane
