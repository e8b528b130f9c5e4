#pragma once
// The delegate's setup the host tests start from, so that each test states
// only what it changes.
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "platform/UserDefaults.h"

namespace corvane::test {

// On the given platform, defaults and folder, each log line handed to `log`;
// no announcer (announcements are only recorded), no way to end the process,
// power assertions recorded, and the configuration's own host advertised.
inline AppDelegate::Setup delegateSetup(boost::asio::io_context& ctx, platform::Platform platform,
                                        std::shared_ptr<platform::UserDefaults> defaults,
                                        std::filesystem::path folder,
                                        std::function<void(const std::string&)> log) {
  return AppDelegate::Setup{
      .ctx = ctx,
      .main = ctx.get_executor(),
      .env = {},
      .platform = std::move(platform),
      .defaults = std::move(defaults),
      .folder = std::move(folder),
      .log = std::move(log),
      .terminate = nullptr,
      .makeAdvertiser = nullptr,
      .sleepAssertions = std::make_shared<RecordingSleepAssertions>(),
      .advertisedHosts = [](const AppConfig& c) { return std::vector<std::string>{c.host}; },
  };
}

// What a host run whole in the test's process adds: the engine's blocking
// checks run at once, the assistant's settings in memory, and the owner
// signed in to the account, so that devices are let through.
inline void runInProcess(AppDelegate::Setup& setup) {
  setup.runBlocking = [](std::function<void()> job) { job(); };
  setup.rodaziSuite = platform::makeMemoryDefaults();
  setup.assistantAccount = true;
}

}  // namespace corvane::test
