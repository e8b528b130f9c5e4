#include "CorvaneApp/LoginItem.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "CorvaneApp/AgentHealth.h"
#include "CorvaneApp/LaunchJobs.h"
#include "CorvaneApp/RescueAgent.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "platform/LaunchAgents.h"
#include "platform/UserDefaults.h"

namespace corvane {

using platform::ServiceStatus;

namespace {

void keepHash(const LoginContext& c, const std::optional<std::string>& hash) {
  if (!c.defaults) return;
  if (hash) c.defaults->set(LoginItem::hashKey, *hash);
  else c.defaults->remove(LoginItem::hashKey);
}

// Only a package outside the install disks and the translocation folders may own the agent.
std::optional<LoginItemError> refusal(const LoginContext& c) {
  const auto path = c.package.standardPath().value_or("");
  if (path.starts_with("/Volumes/") || AppLocation::isTranslocated(c.package)) return LoginItemError::diskImage();
  if (auto copies = AppLocation::duplicateCopies(c.package); !copies.empty())
    return LoginItemError::duplicates(std::move(copies));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> LoginItem::currentPlistHash(const LoginContext& c) {
  if (!c.package.bundle) return std::nullopt;
  auto bytes = Files::read(platform::jobFileOf(*c.package.bundle, OwnApps::hostAgentLabel), 1 << 20);
  if (!bytes) return std::nullopt;
  return Hex::encode(Crypto::sha256(Crypto::view(*bytes)));
}

bool LoginItem::isEnabled(const LoginContext& c) {
  return c.agents && c.agents->status(OwnApps::hostAgentLabel) == ServiceStatus::enabled;
}

boost::asio::awaitable<std::optional<LoginItemError>> LoginItem::enable(LoginContext c) {
  if (auto refused = refusal(c)) co_return refused;
  if (!c.agents) co_return LoginItemError::systemError("login items are not available on this system");
  if (auto failed = c.agents->registerJob(OwnApps::hostAgentLabel)) co_return LoginItemError::systemError(*failed);
  keepHash(c, currentPlistHash(c));
  // The manager starts the job on its own; give it a moment before asking how that went.
  const HostClock::duration wait = settle;
  co_await after(wait);
  auto report = AgentHealth::check(*c.agents);
  if (report.kind == AgentReport::Kind::spawnFailed) {
    c.agents->unregisterJob(OwnApps::hostAgentLabel);
    keepHash(c, std::nullopt);
    co_return LoginItemError::spawn(report.detail);
  }
  co_return std::nullopt;
}

std::optional<LoginItemError> LoginItem::disable(const LoginContext& c) {
  if (!c.agents) return LoginItemError::systemError("login items are not available on this system");
  auto failed = c.agents->unregisterJob(OwnApps::hostAgentLabel);
  if (!failed) {
    keepHash(c, std::nullopt);
    if (c.defaults)
      if (auto retired = RescueAgent::retire(*c.agents, *c.defaults)) return LoginItemError::systemError(*retired);
    return std::nullopt;
  }
  if (c.defaults) RescueAgent::retire(*c.agents, *c.defaults);
  return LoginItemError::systemError(*failed);
}

bool LoginItem::needsRefresh(const LoginContext& c) {
  if (!isEnabled(c)) return false;
  const auto stored = c.defaults ? c.defaults->text(hashKey) : std::nullopt;
  return stored != currentPlistHash(c);
}

boost::asio::awaitable<LoginItem::Refresh> LoginItem::refreshIfNeeded(LoginContext c) {
  if (!needsRefresh(c)) co_return Refresh{};
  if (auto failed = c.agents->unregisterJob(OwnApps::hostAgentLabel))
    co_return Refresh{false, LoginItemError::systemError(*failed)};
  auto error = co_await enable(c);
  if (error) co_return Refresh{false, std::move(error)};
  co_return Refresh{true, std::nullopt};
}

std::string_view LoginItem::statusDescription(int status) {
  switch (status) {
    case int(ServiceStatus::notRegistered): return "off";
    case int(ServiceStatus::enabled): return "on";
    case int(ServiceStatus::requiresApproval): return "waiting for approval in System Settings";
    case int(ServiceStatus::notFound): return "agent plist not found in the bundle";
    default: break;
  }
  return "unknown";
}

std::string_view LoginItem::statusDescription(const LoginContext& c) {
  if (!c.agents) return statusDescription(int(ServiceStatus::notFound));
  return statusDescription(int(c.agents->status(OwnApps::hostAgentLabel)));
}

LoginContext LoginContext::current(const LaunchOptions::Environment& env, const std::filesystem::path& hostFolder) {
  LoginContext c;
  c.agents = LaunchJobs::make(env, BundleLocation::root(), hostFolder);
  c.defaults = platform::openStandardDefaults();
  c.package = HostPackage::current(env, hostFolder, c.agents && c.agents->sessionManaged());
  return c;
}

std::variant<std::string, LoginItemError> LoginItem::command(const LoginContext& c, bool on) {
  std::optional<LoginItemError> error;
  if (on) {
    boost::asio::io_context ctx;
    boost::asio::co_spawn(ctx, enable(c), [&](std::exception_ptr failed, std::optional<LoginItemError> result) {
      error = failed ? LoginItemError::systemError("the login item could not be switched on") : std::move(result);
    });
    ctx.run();
  } else {
    error = disable(c);
  }
  if (error) return *error;
  return std::string(statusDescription(c));
}

}  // namespace corvane
