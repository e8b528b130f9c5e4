#pragma once
// The host's self-update as a device sees it: the state the host reports and
// whether the host came back with a new version.
#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>

#include "platform/UserDefaults.h"

namespace tethra {

struct HostUpdateState {
  enum class Phase { checking, current, downloading, waiting, installing, failed };
  Phase phase = Phase::checking;
  std::optional<std::string> target{};
  std::optional<double> progress{};
  std::optional<std::string> reason{};
  bool isUnderway() const {
    return phase == Phase::downloading || phase == Phase::waiting || phase == Phase::installing;
  }
  // Reads "state", "to", "progress" and "reason"; nothing without a known "state".
  static std::optional<HostUpdateState> fromJson(const boost::json::object& message);
  friend bool operator==(const HostUpdateState&, const HostUpdateState&) = default;
};

namespace HostUpdateAsk {
// The short form of the new version (before any " (" build part) when an
// update was under way and the host came back with a different, non-empty
// version; otherwise nothing.
std::optional<std::string> updatedVersion(const std::optional<HostUpdateState>& was,
                                          const std::optional<std::string>& from,
                                          const std::optional<std::string>& to);
// "Updating your Mac…" while an update is under way; otherwise nothing.
std::optional<std::string> label(const std::optional<HostUpdateState>& state);
}  // namespace HostUpdateAsk

// The progress bar of a host update: a fraction from 0 to 1, or indeterminate.
struct HostUpdateBar {
  bool indeterminate = true;
  double fraction = 0;
  // Nothing without a state or while checking, current or failed;
  // indeterminate while installing, and while downloading or waiting unless
  // downloading while connected; then the progress clamped to 0..1 (0 when
  // absent or not finite).
  static std::optional<HostUpdateBar> of(const std::optional<HostUpdateState>& state, bool connected);
  friend bool operator==(const HostUpdateBar&, const HostUpdateBar&) = default;
};


}  // namespace tethra
