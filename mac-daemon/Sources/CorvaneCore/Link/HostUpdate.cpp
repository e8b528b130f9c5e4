#include "CorvaneCore/Link/HostUpdate.h"

#include <algorithm>
#include <iterator>

namespace corvane {

std::string_view raw(HostUpdatePhase p) {
  switch (p) {
    case HostUpdatePhase::checking:
      return "checking";
    case HostUpdatePhase::current:
      return "current";
    case HostUpdatePhase::downloading:
      return "downloading";
    case HostUpdatePhase::waiting:
      return "waiting";
    case HostUpdatePhase::installing:
      return "installing";
    case HostUpdatePhase::failed:
      break;
  }
  return "failed";
}

boost::json::object HostUpdateState::json() const {
  boost::json::object o;
  o["type"] = "host_update_state";
  o["state"] = raw(phase);
  if (target) o["to"] = *target;
  if (progress) o["progress"] = *progress;
  if (reason) o["reason"] = *reason;
  return o;
}

std::vector<std::string> HostUpdateRequest::capabilityNames(bool wired) {
  if (!wired) return {};
  return {std::string(capabilityName)};
}

std::optional<double> HostUpdateProgress::fraction(uint64_t received, uint64_t expected) {
  if (expected == 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(received) / static_cast<double>(expected));
}

bool HostUpdateProgress::worthSending(std::optional<double> previous, double next) {
  if (!previous) return true;
  if (!(next > *previous)) return false;
  return next >= 1 || next - *previous >= 0.049999999;
}

std::string_view HostUpdateFailure::reason(int64_t code, bool sparkle) {
  auto in = [code](const auto& codes) { return std::find(std::begin(codes), std::end(codes), code) != std::end(codes); };
  if (!sparkle || in(feedCodes)) return HostUpdateState::feedReason;
  if (in(needsMacCodes)) return HostUpdateState::needsMacReason;
  return HostUpdateState::errorReason;
}

std::string HostVersion::text(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build) {
  if (!shortVersion || shortVersion->empty()) return {};
  if (build && !build->empty()) return std::string(*shortVersion) + " (" + std::string(*build) + ")";
  return std::string(*shortVersion);
}

std::string HostVersion::current(const StoredDictionary& bundleInfo) {
  auto textAt = [&](std::string_view key) -> std::optional<std::string_view> {
    auto it = bundleInfo.find(key);
    if (it == bundleInfo.end()) return std::nullopt;
    return it->second.text();
  };
  return text(textAt("CFBundleShortVersionString"), textAt("CFBundleVersion"));
}

}  // namespace corvane
