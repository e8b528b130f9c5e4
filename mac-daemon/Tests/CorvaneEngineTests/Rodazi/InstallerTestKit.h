#pragma once
// What the installer tests share: a scratch HOME and instance folder, the
// stand-in runtime of the built package, and a coroutine run to its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"

namespace corvane::installer_test {

// Awaits `task` and keeps its result (which need not have a default value).
template <class T>
boost::asio::awaitable<void> keepResult(std::optional<T>& out, boost::asio::awaitable<T> task) {
  out.emplace(co_await std::move(task));
}

// Runs `task` on `ctx` until it has ended, and gives its result.
template <class T>
T finish(boost::asio::io_context& ctx, boost::asio::awaitable<T> task) {
  std::optional<T> out;
  std::exception_ptr failure;
  boost::asio::co_spawn(ctx, keepResult(out, std::move(task)), [&](std::exception_ptr e) { failure = e; });
  ctx.restart();
  ctx.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

// A runner that cannot start anything.
class UnstartableRunner final : public ProcessRunning {
 public:
  boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path, std::vector<std::string>,
                                                        std::map<std::string, std::string>, OnLine, Limit) override {
    co_return platform::PlatformError{"NSPOSIXErrorDomain", 2, "cannot start /bin/bash: No such file or directory"};
  }
};

class InstallerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) previousHome = h;
    root = std::filesystem::temp_directory_path() /
           ("vorn-installer-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    instance = root / "Agent";
    std::filesystem::create_directories(instance);
    agent = RodaziInstaller::bundledAgent(VORN_PACKAGE).value_or("");
    ASSERT_FALSE(agent.empty()) << "no stand-in runtime in " << VORN_PACKAGE;
  }
  void TearDown() override {
    if (previousHome) ::setenv("HOME", previousHome->c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(root);
  }
  void faults(const std::string& lines) { std::ofstream(instance / "standin-faults", std::ios::trunc) << lines; }
  // A runtime folder of the test's own, whose install.sh is `script`.
  std::filesystem::path ownAgent(const std::string& script) {
    const auto dir = root / "Own.app" / "Contents" / "Resources" / "agent";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "install.sh", std::ios::trunc) << script;
    return dir;
  }
  std::shared_ptr<RodaziInstaller> installer(std::string build = "100",
                                             std::shared_ptr<ProcessRunning> runner = nullptr,
                                             std::optional<std::filesystem::path> from = std::nullopt) {
    if (!runner) runner = std::make_shared<SystemProcessRunner>();
    auto made = RodaziInstaller::make(RodaziInstance(instance), from.value_or(agent), std::move(build), runner);
    made->onState = [this](const RodaziInstaller::State& s) {
      std::lock_guard g(seenLock);
      states.push_back(s);
    };
    made->onLog = [this](const std::string& l) {
      std::lock_guard g(seenLock);
      lines.push_back(l);
    };
    return made;
  }

  boost::asio::io_context ctx;
  std::optional<std::string> previousHome;
  std::filesystem::path root, instance, agent;
  std::mutex seenLock;
  std::vector<RodaziInstaller::State> states;
  std::vector<std::string> lines;
};

}  // namespace corvane::installer_test
