#pragma once
// What a device hears when it may not act because someone else drives the Mac,
// and the phrase the host's log gives for it.
#include <string_view>

namespace corvane::DriverRefusal {

inline constexpr std::string_view agentDrives = "Rodazi is using the Mac";
inline constexpr std::string_view otherDrives = "another device is driving the Mac";

constexpr std::string_view reason(bool conductorIsAgent) { return conductorIsAgent ? agentDrives : otherDrives; }

inline constexpr std::string_view agentDrivesLog = "a Rodazi conduz o Mac";
inline constexpr std::string_view otherDrivesLog = "outro aparelho conduz o Mac";

constexpr std::string_view logReason(bool conductorIsAgent) {
  return conductorIsAgent ? agentDrivesLog : otherDrivesLog;
}

}  // namespace corvane::DriverRefusal
