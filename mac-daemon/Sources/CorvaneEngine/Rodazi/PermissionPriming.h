#pragma once
// Asking macOS up front for every permission the assistant's work with an app
// will need, one at a time, and telling the owner where each one stands.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppleEvents.h"
#include "platform/Workspace.h"

namespace corvane {

class EventKitStore;

enum class PermissionKind { calendars, reminders, automation, fullDiskAccess };

namespace PermissionKinds {
inline constexpr std::array<PermissionKind, 4> allCases = {PermissionKind::calendars, PermissionKind::reminders,
                                                           PermissionKind::automation, PermissionKind::fullDiskAccess};
std::string_view rawValue(PermissionKind kind);
std::optional<PermissionKind> from(std::string_view raw);
std::string_view title(PermissionKind kind);
}  // namespace PermissionKinds

// How one permission stands; `reason` only for `unavailable`.
struct PermissionOutcome {
  enum class Case { unavailable, granted, denied, pending, inSettings };
  Case kind = Case::unavailable;
  std::string reason;

  static PermissionOutcome unavailable(std::string reason) { return {Case::unavailable, std::move(reason)}; }
  static PermissionOutcome granted() { return {Case::granted, {}}; }
  static PermissionOutcome denied() { return {Case::denied, {}}; }
  static PermissionOutcome pending() { return {Case::pending, {}}; }
  static PermissionOutcome inSettings() { return {Case::inSettings, {}}; }

  std::string text() const;
  bool operator==(const PermissionOutcome& o) const {
    return kind == o.kind && (kind != Case::unavailable || reason == o.reason);
  }
};

struct PermissionReport {
  PermissionKind kind;
  PermissionOutcome outcome;
  bool operator==(const PermissionReport&) const = default;
};

// How priming asks the system. Never fails: every problem is an outcome.
class PermissionAuthority {
 public:
  virtual ~PermissionAuthority() = default;
  virtual boost::asio::awaitable<PermissionOutcome> authorize(PermissionKind kind, std::string bundleId) = 0;
};

namespace PermissionPriming {
inline constexpr std::string_view calendarBundleId = "com.apple.iCal";
inline constexpr std::string_view remindersBundleId = "com.apple.reminders";
inline constexpr std::string_view messagesBundleId = "com.apple.MobileSMS";

// The kinds an app needs, in asking order (identifiers compared exactly); automation always, last.
std::vector<PermissionKind> plan(std::string_view bundleId);
// Asks for each planned kind in turn, one system dialog at a time.
boost::asio::awaitable<std::vector<PermissionReport>> prime(std::string bundleId, PermissionAuthority& authority);
// "Title: outcome" lines joined by " · ".
std::string describe(const std::vector<PermissionReport>& reports);
}  // namespace PermissionPriming

// The owner's consent to the host automating another app with Apple events.
class AutomationConsent {
 public:
  // How long an app opened to be asked may take to finish launching, and how often that is checked.
  static constexpr std::chrono::milliseconds launchWait{15'000};
  static constexpr std::chrono::milliseconds launchCheck{200};

  AutomationConsent(std::shared_ptr<platform::Workspace> workspace, std::shared_ptr<platform::AppleEvents> events);

  // Opens an app that does not run (hidden, out of the recent items) so macOS can ask, asks, and
  // quits it again; an app that runs is left alone.
  boost::asio::awaitable<PermissionOutcome> ask(std::string bundleId);
  static PermissionOutcome outcome(int32_t status);

 private:
  boost::asio::awaitable<int32_t> determine(std::string bundleId);
  std::optional<platform::RunningApplication> firstRunning(const std::string& bundleId) const;

  std::shared_ptr<platform::Workspace> workspace_;
  std::shared_ptr<platform::AppleEvents> events_;
};

class SystemPermissionAuthority final : public PermissionAuthority {
 public:
  SystemPermissionAuthority(std::shared_ptr<EventKitStore> events, std::function<bool()> fullDiskAccess,
                            std::shared_ptr<platform::Workspace> workspace,
                            std::shared_ptr<platform::AppleEvents> appleEvents);

  boost::asio::awaitable<PermissionOutcome> authorize(PermissionKind kind, std::string bundleId) override;

 private:
  std::shared_ptr<EventKitStore> events_;
  std::function<bool()> fullDiskAccess_;
  std::shared_ptr<platform::Workspace> workspace_;
  AutomationConsent automation_;
};

}  // namespace corvane
