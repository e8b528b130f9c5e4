// The package's stand-in runtime installed into a fresh instance, then its worker started
// with the configuration's launch arguments, as the host does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "CorvaneEngine/Agent/SystemAgentWorker.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"
#include "StandInRuntime.h"
#include "TempHome.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace bj = boost::json;

struct AgentRuntime : TempHome {
  fs::path instance() const { return home / "Library/Application Support/Vorn/Agent"; }

  bool installFresh() { return stand_in_runtime::install(instance()); }
};

TEST_F(AgentRuntime, TheInstalledWorkerStartsWithTheActiveServersToolsets) {
  ASSERT_TRUE(installFresh());
  AppConfig config;
  config.agentCommand = RodaziInstance(instance()).launcher().string();
  const auto arguments = config.agentLaunchArguments();
  ASSERT_EQ(arguments, (std::vector<std::string>{"--toolsets", "vorn,delegation,mcp-notes"}));

  const auto script = home / "sim-script.json";
  std::ofstream(script) << bj::serialize(bj::object{{"launches", (home / "launches").string()}});
  ::setenv("RODAZI_SIM_SCRIPT", script.c_str(), 1);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<AgentEventKind> kinds;
  std::string reply;
  // After what its callbacks write to, so the worker's watch ends before they go.
  Runtime runtime;
  runtime.start();
  {
    auto runner = AgentRunner::make(runtime.context().get_executor(), *config.agentCommand,
                                    systemAgentWorkerLauncher(runtime.context()), arguments);
    runner->run("hello", [&](AgentEventKind k, std::optional<std::string> text) {
      std::lock_guard g(lock);
      kinds.push_back(k);
      if (k == AgentEventKind::reply && text) reply = *text;
      changed.notify_all();
    });
    std::unique_lock g(lock);
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(30),
                                 [&] { return !kinds.empty() && kinds.back() == AgentEventKind::done; }));
  }
  runtime.stop();
  ::unsetenv("RODAZI_SIM_SCRIPT");
  EXPECT_NE(reply.find("You asked: \u201Chello\u201D"), std::string::npos) << reply;
  std::ifstream launches(home / "launches");
  std::string first;
  ASSERT_TRUE(std::getline(launches, first));
  const auto launch = bj::parse(first).as_object();
  EXPECT_EQ(launch.at("launch"), (bj::array{"--toolsets", "vorn,delegation,mcp-notes"}));
  EXPECT_EQ(fs::path(std::string(launch.at("instance").as_string())), instance());
}

TEST_F(AgentRuntime, AConfigurationItCannotUseGivesTheDefaults) {
  ASSERT_TRUE(installFresh());
  AppConfig config;
  config.agentCommand = RodaziInstance(instance()).launcher().string();
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += std::string(static_cast<std::size_t>(2 * i), ' ') + "s" + std::to_string(i) + ":\n";
  nested += std::string(600, ' ') + "mcp_servers: {url: x}\n";
  for (const std::string& text : {std::string("]]]: [ {\n\t- - -\n:::\n\"unclosed\n"), nested}) {
    std::ofstream(RodaziInstance(instance()).configFile(), std::ios::trunc) << text;
    EXPECT_EQ(InstanceConfig::parse(text), InstanceConfig{});
    EXPECT_TRUE(config.agentLaunchArguments().empty());
  }
}

}  // namespace
}  // namespace corvane
