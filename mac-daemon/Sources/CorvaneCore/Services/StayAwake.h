#pragma once
// Keeping the Mac out of idle sleep while it is used from a device, or while
// the owner's option asks for it: the option, why the power assertion is
// wanted, its name and the log line of each change. And whether a child
// process is still alive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

// Why the assertion is held; the raw values are the log's words.
enum class StayAwakeReason { devices, option };

namespace StayAwake {
inline constexpr std::string_view capabilityName = "stay.awake";
inline constexpr std::string_view defaultsKey = "vorn.stayAwake";
inline constexpr bool isOnByDefault = true;
inline constexpr const char* assertionName = "Wendrel Host: keep this Mac reachable";

std::string_view rawValue(StayAwakeReason reason);
std::optional<StayAwakeReason> reasonFrom(std::string_view raw);
// The stored Boolean; nothing stored or any other kind of value reads as on.
bool isOn(const std::optional<StoredValue>& stored);
// A connected device wins over the option.
std::optional<StayAwakeReason> reason(bool optionOn, int64_t devices);
// None when the reason stays the same.
std::optional<std::string> logLine(std::optional<StayAwakeReason> from, std::optional<StayAwakeReason> to);
}  // namespace StayAwake

namespace LiveProcess {
// A positive id whose process has not been seen to end.
inline bool isLive(int32_t pid, bool terminated) { return pid > 0 && !terminated; }
}  // namespace LiveProcess

}  // namespace corvane
