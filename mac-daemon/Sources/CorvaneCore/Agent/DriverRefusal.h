#pragma once
// The words for a request refused because someone else drives the Mac: one
// sentence for the device that asked, one phrase for the host's log.
#include <string_view>

namespace corvane::DriverRefusal {

inline constexpr std::string_view otherDevice = "another device is driving the Mac";
inline constexpr std::string_view rodazi = "Rodazi is using the Mac";

inline std::string_view reason(bool conductorIsAgent) { return conductorIsAgent ? rodazi : otherDevice; }
inline std::string_view logReason(bool conductorIsAgent) {
  return conductorIsAgent ? "a Rodazi conduz o Mac" : "outro aparelho conduz o Mac";
}

}  // namespace corvane::DriverRefusal
