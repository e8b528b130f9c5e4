// The assistant's instance folder, its config.yaml as the host reads it, and runtime commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Rodazi/RodaziInstance.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(RodaziInstance, FolderFromTheAgentCommand) {
  EXPECT_FALSE(RodaziInstance::fromAgentCommand(std::nullopt));
  EXPECT_FALSE(RodaziInstance::fromAgentCommand(std::string()));
  EXPECT_EQ(RodaziInstance::fromAgentCommand("/Users/o/Agent/rodazi.sh")->directory, fs::path("/Users/o/Agent"));
  EXPECT_EQ(RodaziInstance::fromAgentCommand("/Users/o/Agent/other-name")->directory, fs::path("/Users/o/Agent"));
  // A path ending in a slash names its last folder, which is removed like a file name.
  EXPECT_EQ(RodaziInstance::fromAgentCommand("/Users/o/Agent/")->directory, fs::path("/Users/o"));
  EXPECT_EQ(RodaziInstance::fromAgentCommand("/Users/o/Agent//")->directory, fs::path("/Users/o"));
  EXPECT_EQ(RodaziInstance::fromAgentCommand("rodazi.sh")->directory, fs::current_path());

  const RodaziInstance i(fs::path("/x"));
  EXPECT_EQ(i, RodaziInstance(fs::path("/x")));
  const std::pair<fs::path, const char*> paths[] = {
      {i.home(), "/x/home"},
      {i.configFile(), "/x/home/config.yaml"},
      {i.skillsDirectory(), "/x/home/skills"},
      {i.recipesFile(), "/x/home/recipes.json"},
      {i.judgeLog(), "/x/home/logs/judge.jsonl"},
      {i.dispatchLog(), "/x/home/logs/dispatch.jsonl"},
      {i.toolLog(), "/x/home/logs/vorn-tools.jsonl"},
      {i.actionLog(), "/x/home/logs/vorn-actions.jsonl"},
      {i.effortLog(), "/x/home/logs/effort.jsonl"},
      {i.mcpStatusFile(), "/x/home/logs/mcp-status.json"},
      {i.stampFile(), "/x/installed.json"},
      {i.launcher(), "/x/rodazi.sh"},
      {i.toolLauncher(), "/x/zozidud-tool.sh"},
      {i.mcpLauncher(), "/x/rodazi-mcp.sh"},
      {i.brainDatabase(), "/x/brain/brain.db"},
      {i.brainRunningFile(), "/x/brain-running"},
  };
  for (const auto& [got, want] : paths) EXPECT_EQ(got, fs::path(want));
}

TEST(RodaziInstance, InstalledAndTheBrainMarker) {
  const auto folder = fs::temp_directory_path() / ("rodazi-instance-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "home");
  const RodaziInstance instance(folder);
  EXPECT_FALSE(instance.isInstalled());
  EXPECT_FALSE(instance.brainRunning());
  std::ofstream(instance.configFile()) << "";
  EXPECT_TRUE(instance.isInstalled());
  struct Case {
    const char* text;
    std::optional<RodaziBrainRunning> brain;
  } cases[] = {
      {"ts\n", RodaziBrainRunning::ts}, {" ts-missing \r\n", RodaziBrainRunning::tsMissing}, {"TS", std::nullopt},
      {"\u00A0ts\u2028\u0085", RodaziBrainRunning::ts},
      {"", std::nullopt},              {"ts ts", std::nullopt},                               {"py", std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(instance.brainRunningFile(), std::ios::trunc) << c.text;
    EXPECT_EQ(instance.brainRunning(), c.brain) << c.text;
  }
  EXPECT_EQ(rawValue(RodaziBrainRunning::tsMissing), "ts-missing");
  fs::remove_all(folder);
}

TEST(InstanceConfig, ReadsTheRuntimesSettings) {
  const auto c = InstanceConfig::parse(R"(model:
  default: gpt-5
  provider: cloud
agent:
  reasoning_effort: 3
plugins:
  enabled: [word, 12, true, 1.5]
mcp_servers:
  zeta:
    url: https://z.example/mcp
    auth: oauth
  alpha:
    command: npx
    args: [-y, server, 2]
  bare:
    args: [one, two]
  nothing:
)");
  EXPECT_EQ(c.model, "gpt-5");
  EXPECT_EQ(c.provider, "cloud");
  EXPECT_EQ(c.reasoningEffort, "3");
  EXPECT_EQ(c.plugins, (std::vector<std::string>{"word", "12", "true"}));
  ASSERT_EQ(c.mcpServers.size(), 3u);
  EXPECT_EQ(c.mcpServers[0], (MCPServer{"alpha", std::nullopt, "npx", {"-y", "server", "2"}, std::nullopt}));
  EXPECT_EQ(c.mcpServers[0].endpoint(), "npx -y server 2");
  EXPECT_FALSE(c.mcpServers[0].isRemote());
  EXPECT_EQ(c.mcpServers[1].name, "bare");
  EXPECT_EQ(c.mcpServers[1].endpoint(), "one two");
  EXPECT_EQ(c.mcpServers[2], (MCPServer{"zeta", "https://z.example/mcp", std::nullopt, {}, "oauth"}));
  EXPECT_TRUE(c.mcpServers[2].isRemote());
  EXPECT_EQ(c.mcpServers[2].endpoint(), "https://z.example/mcp");
  EXPECT_EQ(MCPServer{"e"}.endpoint(), "");
  // "nothing" has no value: neither listed nor on.
  EXPECT_EQ(c.activeMCPServerNames, (std::vector<std::string>{"alpha", "bare", "zeta"}));
  EXPECT_EQ(c, InstanceConfig::of("gpt-5", "cloud", "3", {"word", "12", "true"}, c.mcpServers));
}

TEST(InstanceConfig, FieldsOfTheWrongKindAreAbsent) {
  struct Case {
    const char* yaml;
    InstanceConfig want;
  } cases[] = {
      {"", {}},
      {"model: gpt\nagent: fast\nplugins: [a]\nmcp_servers: [a]\n", {}},
      {"model:\n  provider: p\nagent:\n  reasoning_effort: 0.5\n", InstanceConfig::of({}, "p", {}, {}, {})},
      {"plugins:\n  enabled: a\n", {}},
      {"\xff\xfe junk: [\n  :::\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(InstanceConfig::parse(c.yaml), c.want) << c.yaml;
}

TEST(InstanceConfig, WhichServersAreOn) {
  struct Case {
    const char* entry;
    bool listed;
    bool on;
  } cases[] = {
      {"{enabled: false}", false, false},
      {"{enabled:false}", false, false},
      {"{enabled: off, url: x}", false, false},
      {"{url: x}", false, true},
      {"{}", false, false},
      {"{  }", false, false},
      {"{enabled: false, enabled: false}", false, true},
      {"{enabled: false, url: 'x'}", false, true},
      {"{enabled: 0}", false, true},
      {"\n    enabled: no\n    command: x", true, false},
      {"\n    enabled: \"false\"\n    command: x", true, true},
      {"\n    enabled: 1\n    command: x", true, true},
      {"\n    command: x", true, true},
      {"~", false, false},
      {"", false, false},
      {"just text", false, true},
      {"[a]", false, true},
      {"false", false, true},
  };
  for (const auto& c : cases) {
    const auto config = InstanceConfig::parse(std::string("mcp_servers:\n  s: ") + c.entry + "\n");
    EXPECT_EQ(config.mcpServers.size(), c.listed ? 1u : 0u) << c.entry;
    EXPECT_EQ(config.activeMCPServerNames.size(), c.on ? 1u : 0u) << c.entry;
  }
}

TEST(InstanceConfig, ServersInCodePointOrder) {
  const auto c = InstanceConfig::parse("mcp_servers:\n  \xC3\xA9t\xC3\xA9: {}\n  b: {url: x}\n  B: {url: y}\n  a:\n    url: z\n");
  ASSERT_EQ(c.mcpServers.size(), 1u);
  EXPECT_EQ(c.activeMCPServerNames, (std::vector<std::string>{"B", "a", "b"}));
}

TEST(InstanceConfig, LoadReportsAFileItCannotRead) {
  const auto folder = fs::temp_directory_path() / ("rodazi-config-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EXPECT_FALSE(InstanceConfig::load(folder / "missing.yaml"));
  std::ofstream(folder / "bad.yaml") << "model:\n  default: \xff\n";
  EXPECT_FALSE(InstanceConfig::load(folder / "bad.yaml"));
  std::ofstream(folder / "good.yaml") << "model:\n  default: m\n";
  auto good = InstanceConfig::load(folder / "good.yaml");
  ASSERT_TRUE(good);
  EXPECT_EQ(good.value().model, "m");
  fs::remove_all(folder);
}

TEST(InstanceCommand, TitleBrowserAndInvocation) {
  const auto set = InstanceCommand::setModel("m1", "/i/home/config.yaml", "https://cloud.example/");
  EXPECT_EQ(set.arguments, (std::vector<std::string>{"rodazi-setup", "cloud", "/i/home/config.yaml",
                                                     "https://cloud.example/", "--model", "m1"}));
  const auto [launcher, args] = set.invocation(RodaziInstance(fs::path("/i")));
  EXPECT_EQ(launcher, "/i/zozidud-tool.sh");
  EXPECT_EQ(args, set.arguments);
  struct Case {
    std::vector<std::string> args;
    const char* title;
    bool browser;
  } cases[] = {
      {{"rodazi-mcp", "login", "figma"}, "login figma", true},
      {{"rodazi-mcp", "connect"}, "connect", true},
      {{"rodazi-mcp", "install"}, "install", true},
      {{"rodazi-mcp"}, "", false},
      {{"rodazi-mcp", "list"}, "list", false},
      {{"rodazi-setup", "login"}, "login", false},
      {{}, "", false},
  };
  for (const auto& c : cases) {
    const auto command = InstanceCommand::tool(c.args);
    EXPECT_EQ(command.title(), c.title);
    EXPECT_EQ(command.opensBrowser(), c.browser) << command.title();
  }
}

}  // namespace
}  // namespace corvane
