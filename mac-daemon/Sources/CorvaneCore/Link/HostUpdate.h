#pragma once
// The vocabulary of a device-requested host update: the state the host
// broadcasts, progress pacing, failure reasons, and the host's version text.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

enum class HostUpdatePhase { checking, current, downloading, waiting, installing, failed };
std::string_view raw(HostUpdatePhase p);

struct HostUpdateState {
  static constexpr std::string_view feedReason = "feed";
  static constexpr std::string_view needsMacReason = "needs_mac";
  static constexpr std::string_view errorReason = "error";

  HostUpdatePhase phase = HostUpdatePhase::checking;
  std::optional<std::string> target;
  std::optional<double> progress;
  std::optional<std::string> reason;

  bool isFinished() const { return phase == HostUpdatePhase::current || phase == HostUpdatePhase::failed; }
  // {"type":"host_update_state","state":…,["to"],["progress"],["reason"]}
  boost::json::object json() const;

  bool operator==(const HostUpdateState&) const = default;
};

struct HostUpdateRequest {
  static constexpr std::string_view capabilityName = "host.update";
  static std::vector<std::string> capabilityNames(bool wired);
};

struct HostUpdateProgress {
  static constexpr double step = 0.05;
  // received / expected, at most 1; nothing when the size is unknown (0).
  static std::optional<double> fraction(uint64_t received, uint64_t expected);
  static bool worthSending(std::optional<double> previous, double next);
};

struct HostUpdateInstall {
  static bool needsMac(bool bundleWritable, bool folderWritable) { return !(bundleWritable && folderWritable); }
};

struct HostUpdateFailure {
  static constexpr int64_t feedCodes[] = {1000, 1002, 1004, 2001};
  static constexpr int64_t needsMacCodes[] = {1003, 1005, 4001, 4007, 4008};
  // `sparkle`: the error belongs to the update framework's own domain.
  static std::string_view reason(int64_t code, bool sparkle);
};

struct HostVersion {
  // "short (build)", "short", or empty without a short version.
  static std::string text(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build);
  // From the application's bundle information ("CFBundleShortVersionString",
  // "CFBundleVersion"), each taken only when it is text.
  static std::string current(const StoredDictionary& bundleInfo);
};

}  // namespace corvane
