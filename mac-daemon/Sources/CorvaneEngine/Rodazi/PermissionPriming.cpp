#include "CorvaneEngine/Rodazi/PermissionPriming.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "CorvaneEngine/Tabs/WorkspaceOpen.h"

namespace corvane {

namespace asio = boost::asio;

std::string_view PermissionKinds::rawValue(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendars: return "calendars";
    case PermissionKind::reminders: return "reminders";
    case PermissionKind::automation: return "automation";
    case PermissionKind::fullDiskAccess: return "fullDiskAccess";
  }
  return "";
}

std::optional<PermissionKind> PermissionKinds::from(std::string_view raw) {
  for (auto kind : allCases)
    if (rawValue(kind) == raw) return kind;
  return std::nullopt;
}

std::string_view PermissionKinds::title(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendars: return "Calendars";
    case PermissionKind::reminders: return "Reminders";
    case PermissionKind::automation: return "Automation";
    case PermissionKind::fullDiskAccess: return "Full Disk Access";
  }
  return "";
}

std::string PermissionOutcome::text() const {
  switch (kind) {
    case Case::unavailable: return reason;
    case Case::granted: return "allowed";
    case Case::denied: return "denied (System Settings \u203a Privacy & Security)";
    case Case::pending: return "waiting for your answer";
    case Case::inSettings:
      return "turn on Wendrel Host in the list System Settings just opened (use + if it isn't there), then choose "
             "Quit & Reopen";
  }
  return reason;
}

std::vector<PermissionKind> PermissionPriming::plan(std::string_view bundleId) {
  std::vector<PermissionKind> kinds;
  if (bundleId == calendarBundleId) kinds.push_back(PermissionKind::calendars);
  if (bundleId == remindersBundleId) kinds.push_back(PermissionKind::reminders);
  if (bundleId == messagesBundleId) kinds.push_back(PermissionKind::fullDiskAccess);
  kinds.push_back(PermissionKind::automation);
  return kinds;
}

asio::awaitable<std::vector<PermissionReport>> PermissionPriming::prime(std::string bundleId,
                                                                        PermissionAuthority& authority) {
  std::vector<PermissionReport> reports;
  for (auto kind : plan(bundleId)) {
    auto outcome = co_await authority.authorize(kind, bundleId);
    reports.push_back({kind, std::move(outcome)});
  }
  co_return reports;
}

std::string PermissionPriming::describe(const std::vector<PermissionReport>& reports) {
  std::string out;
  for (const auto& r : reports) {
    if (!out.empty()) out += " \u00b7 ";
    out += std::string(PermissionKinds::title(r.kind)) + ": " + r.outcome.text();
  }
  return out;
}

// ---------------------------------------------------------------- automation

AutomationConsent::AutomationConsent(std::shared_ptr<platform::Workspace> workspace,
                                     std::shared_ptr<platform::AppleEvents> events)
    : workspace_(std::move(workspace)), events_(std::move(events)) {}

PermissionOutcome AutomationConsent::outcome(int32_t status) {
  switch (status) {
    case platform::AppleEvents::granted: return PermissionOutcome::granted();
    case platform::AppleEvents::notPermitted: return PermissionOutcome::denied();
    case platform::AppleEvents::procNotFound:
      return PermissionOutcome::unavailable("the app is not running, so macOS cannot ask yet");
    default: return PermissionOutcome::unavailable("macOS answered " + std::to_string(status));
  }
}

std::optional<platform::RunningApplication> AutomationConsent::firstRunning(const std::string& bundleId) const {
  if (!workspace_) return std::nullopt;
  for (auto& app : workspace_->runningApplications())
    if (app.bundleIdentifier == bundleId && !app.isTerminated) return app;
  return std::nullopt;
}

asio::awaitable<int32_t> AutomationConsent::determine(std::string bundleId) {
  // The question may wait for the owner for as long as they take; nothing
  // blocks meanwhile: the answer comes back through the completion.
  return asio::async_initiate<decltype(asio::use_awaitable), void(int32_t)>(
      [events = events_, bundleId = std::move(bundleId)](auto handler) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto answer = [h](int32_t code) {
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, code] { std::move(*h)(code); });
        };
        // Without the facility no target can be addressed: the system's "no such process".
        if (!events) return answer(platform::AppleEvents::procNotFound);
        events->determinePermission(bundleId, true, std::move(answer));
      },
      asio::use_awaitable);
}

asio::awaitable<PermissionOutcome> AutomationConsent::ask(std::string bundleId) {
  const bool wasRunning = firstRunning(bundleId).has_value();
  if (!wasRunning) {
    auto url = workspace_ ? workspace_->urlForApplication(bundleId) : std::nullopt;
    if (!url) co_return PermissionOutcome::unavailable("not installed");
    platform::OpenConfiguration config;
    config.activates = false;
    config.hides = true;
    config.addsToRecentItems = false;
    auto opened = co_await workspaceOpen(*workspace_, {}, *url, config);
    if (opened.error) co_return PermissionOutcome::unavailable("could not open the app to ask: " + opened.error->description);
    // The deadline is dated on the calendar from the moment the app opened.
    const auto deadline = HostClock::wallNow() + launchWait;
    for (;;) {
      auto app = firstRunning(bundleId);
      if (app && app->isFinishedLaunching) break;
      if (HostClock::wallNow() >= deadline) break;
      co_await after(launchCheck);
    }
  }
  auto status = co_await determine(bundleId);
  if (!wasRunning)
    if (auto app = firstRunning(bundleId)) workspace_->terminate(app->processIdentifier);
  co_return outcome(status);
}

// ---------------------------------------------------------------- the system's authority

SystemPermissionAuthority::SystemPermissionAuthority(std::shared_ptr<EventKitStore> events,
                                                     std::function<bool()> fullDiskAccess,
                                                     std::shared_ptr<platform::Workspace> workspace,
                                                     std::shared_ptr<platform::AppleEvents> appleEvents)
    : events_(std::move(events)),
      fullDiskAccess_(fullDiskAccess ? std::move(fullDiskAccess) : std::function<bool()>(FullDiskAccess::isGranted)),
      workspace_(workspace),
      automation_(std::move(workspace), std::move(appleEvents)) {}

asio::awaitable<PermissionOutcome> SystemPermissionAuthority::authorize(PermissionKind kind, std::string bundleId) {
  switch (kind) {
    case PermissionKind::calendars:
    case PermissionKind::reminders: {
      if (!events_) co_return PermissionOutcome::unavailable("no calendar store on this Mac");
      auto entity = kind == PermissionKind::calendars ? platform::EntityType::event : platform::EntityType::reminder;
      auto answer = co_await events_->authorize(entity);
      if (!answer) co_return PermissionOutcome::pending();
      co_return *answer ? PermissionOutcome::granted() : PermissionOutcome::denied();
    }
    case PermissionKind::automation: {
      auto outcome = co_await automation_.ask(std::move(bundleId));
      co_return outcome;
    }
    case PermissionKind::fullDiskAccess:
      if (fullDiskAccess_()) co_return PermissionOutcome::granted();
      // No dialog exists for this one: the owner switches the host on in the
      // list, and the grant takes effect when the host starts again.
      if (workspace_) workspace_->openURL(PermissionPanes::settingsURL(PermissionPane::fullDiskAccess));
      co_return PermissionOutcome::inSettings();
  }
  co_return PermissionOutcome::unavailable("unknown permission");
}

}  // namespace corvane
