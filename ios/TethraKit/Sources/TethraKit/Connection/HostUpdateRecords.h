#pragma once
// The host's self-update as a device sees it: the state the host reports and
// whether the host came back with a new version.
#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  // The phase's word on the wire ("checking", "downloading"...).
  static std::string_view rawValue(Phase phase);
  // Reads "state", "to", "progress" and "reason"; nothing without a known "state".
  static std::optional<HostUpdateState> fromJson(const boost::json::object& message);
  friend bool operator==(const HostUpdateState&, const HostUpdateState&) = default;
};

namespace HostUpdateAsk {
// The request a device sends, and the message in which the host reports its update.
inline constexpr std::string_view messageType = "host_update";
inline constexpr std::string_view stateType = "host_update_state";
inline constexpr std::string_view updatingLabel = "Updating your Mac\u2026";
// The short form of the new version when an update was under way and the
// host came back with a different, non-empty version; otherwise nothing.
std::optional<std::string> updatedVersion(const std::optional<HostUpdateState>& was,
                                          const std::optional<std::string>& from,
                                          const std::optional<std::string>& to);
// What comes before the first "(", trimmed of blanks and tabs; the whole text
// when there is no "(" or nothing is left before it.
std::string shortVersion(std::string_view version);
// "Mac updated to " and the version.
std::string updatedLabel(std::string_view version);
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
