#pragma once
// Keeping the Mac awake with its lid closed: the constants the host and its
// privileged awake helper agree on, the records that cross between them and to
// devices, and the rules that decide whether a hold may start or continue.
// No state, files or processes here.
#include <array>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/StoredValue.h"

#ifndef VORN_SIGNING_TEAM
// The host's signing team, fixed by the release build; a placeholder otherwise.
#define VORN_SIGNING_TEAM "XXXXXXXXXX"
#endif

namespace corvane {

enum class LidThermal { nominal = 0, fair = 1, serious = 2, critical = 3 };
std::optional<LidThermal> lidThermalFromRaw(int64_t raw);

struct PowerReading {
  bool onBattery = false;
  std::optional<int64_t> percent;  // none when the battery's charge cannot be read
  LidThermal thermal = LidThermal::nominal;
  bool operator==(const PowerReading&) const = default;
};

// Why a hold is refused or ended. The raw value goes to the host and on to devices.
enum class LidRelease { batteryToStart, battery, hot, unknownCharge, refused, helperUnavailable };
std::string_view raw(LidRelease release);
std::optional<LidRelease> lidReleaseFromRaw(std::string_view raw);
// The phrase for the logs.
std::string logText(LidRelease release);

struct LidAwakeVerdict {
  std::optional<LidRelease> release;  // none: hold
  static LidAwakeVerdict hold() { return {}; }
  static LidAwakeVerdict releasing(LidRelease r) { return {r}; }
  bool holds() const { return !release; }
  bool operator==(const LidAwakeVerdict&) const = default;
};

enum class LidRenewal { renew, waitForApproval, stop };

enum class LidHelperStatus { enabled, requiresApproval, notRegistered, notFound };
std::string_view raw(LidHelperStatus status);
std::optional<LidHelperStatus> lidHelperStatusFromRaw(std::string_view raw);

struct LidAwakeState {
  bool on = false;
  LidHelperStatus helper = LidHelperStatus::notRegistered;
  bool active = false;
  std::optional<std::string> reason;
  bool operator==(const LidAwakeState&) const = default;
  // {"type":"lid_awake_state","on","helper","active",["reason"]}
  boost::json::object json() const;
};

namespace LidAwake {
inline constexpr std::string_view capabilityName = "lid.awake";
inline constexpr std::string_view defaultsKey = "vorn.lidAwake";
inline constexpr std::string_view machService = "com.qorm.vorn.host.awake";
inline constexpr std::string_view daemonPlistName = "com.qorm.vorn.host.awake.plist";
inline constexpr std::string_view signingTeam = VORN_SIGNING_TEAM;
// Only the host application, signed by its own team, may talk to the helper.
inline constexpr std::string_view clientRequirement =
    "anchor apple generic and identifier \"com.qorm.vorn.host\" and certificate leaf[subject.OU] = \"" VORN_SIGNING_TEAM
    "\"";
inline constexpr int64_t startMinimum = 15;
inline constexpr int64_t keepMinimum = 10;
inline constexpr double leaseSeconds = 120.0;
inline constexpr double renewEvery = 30.0;
inline constexpr double watchEvery = 15.0;
inline constexpr int terminateAttempts = 3;
inline constexpr double terminatePause = 1.0;
inline constexpr double pmsetTimeout = 10.0;
inline constexpr std::string_view acPower = "AC Power";
inline constexpr std::string_view pmsetPath = "/usr/bin/pmset";
inline constexpr std::array<std::string_view, 3> holdArguments{"-a", "disablesleep", "1"};

// True only for a stored Boolean true.
bool isOn(const std::optional<StoredValue>& stored);
bool wanted(bool optionOn, int64_t devices);
LidRenewal renewal(bool wanted, LidHelperStatus helper);
// False only for exactly "AC Power".
bool onBattery(const std::optional<std::string>& providingSource);
// `holding`: a hold already runs (true) or is about to start (false).
LidAwakeVerdict verdict(const PowerReading& reading, bool holding);
// Seconds on one clock.
bool leaseExpired(double renewedAt, double now);
// Whether the power tool's "-g" listing says sleep is disabled system-wide.
bool sleepDisabled(std::string_view pmset);
// None when sleep was already disabled before the hold: nothing to give back.
std::optional<std::vector<std::string>> restoreArguments(bool previous);
}  // namespace LidAwake

}  // namespace corvane
