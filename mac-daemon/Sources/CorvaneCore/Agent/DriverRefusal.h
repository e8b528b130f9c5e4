#pragma once
// What a device hears when it may not act because someone else drives the Mac.
#include <string_view>

namespace corvane::DriverRefusal {

inline constexpr std::string_view agentDrives = "Rodazi is using the Mac";
inline constexpr std::string_view otherDrives = "another device is driving the Mac";

constexpr std::string_view reason(bool conductorIsAgent) { return conductorIsAgent ? agentDrives : otherDrives; }

}  // namespace corvane::DriverRefusal
