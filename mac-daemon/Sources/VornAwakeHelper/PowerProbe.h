#pragma once
// The machine's power as the awake service needs it, read from the kernel's
// power-supply and thermal folders under a root ("/" on a real machine).
#include <cstdint>
#include <filesystem>
#include <optional>

#include "CorvaneCore/Services/LidAwake.h"

namespace vorn::PowerProbe {

// "AC Power" when a mains supply is online, and also when the machine has no
// battery at all (a desktop); else a battery source. Nothing when the supply
// folder cannot be read, which counts as on battery.
std::optional<std::string> providingSource(const std::filesystem::path& root);
bool onBattery(const std::filesystem::path& root);
// The first battery's charge in percent, or nothing.
std::optional<int64_t> batteryPercent(const std::filesystem::path& root);
// Serious when some zone has reached its "hot" trip point, critical at its "critical" one.
corvane::LidThermal thermal(const std::filesystem::path& root);
corvane::PowerReading reading(const std::filesystem::path& root);

}  // namespace vorn::PowerProbe
