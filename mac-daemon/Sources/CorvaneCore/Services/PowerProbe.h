#pragma once
// The machine's power and heat, read from the kernel's power-supply and
// thermal folders under a root ("/" on a real machine): the awake service's
// reading, and the heat the device kit reports beside its video.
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
// The same walk with "passive" trip points too (fair once one is reached);
// nothing when no zone gives a temperature, so an unread heat is not told as normal.
std::optional<corvane::LidThermal> thermalReading(const std::filesystem::path& root);
corvane::PowerReading reading(const std::filesystem::path& root);

}  // namespace vorn::PowerProbe
