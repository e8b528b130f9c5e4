// The runtime installer against the package's stand-in install script, on a scratch HOME.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/MCPServerDraft.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"
#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"
#include "InstallerTestKit.h"

namespace corvane {
namespace {

using namespace installer_test;
using State = RodaziInstaller::State;
using Need = RodaziInstaller::Need;
namespace fs = std::filesystem;

class RodaziInstall : public InstallerFixture {
 protected:
  std::string appPath() const { return fs::path(agent).parent_path().parent_path().parent_path().string(); }
  void stamp(const std::string& json) { std::ofstream(instance / "installed.json", std::ios::trunc) << json; }
};

TEST_F(RodaziInstall, TheBundlesFolders) {
  EXPECT_EQ(agent, fs::path(VORN_PACKAGE) / "Contents/Resources/agent");
  const auto zozidud = RodaziInstaller::bundledZozidud(VORN_PACKAGE);
  ASSERT_TRUE(zozidud);
  // The shipped toolsets file is one the catalogue reads.
  auto catalog = ToolsetCatalog::load(RodaziInstaller::toolsetsFile(*zozidud));
  ASSERT_TRUE(catalog) << catalog.error().description;
  EXPECT_FALSE(catalog.value().toolsetsIn(ToolsetGroup::capabilities).empty());
  EXPECT_FALSE(RodaziInstaller::bundledAgent(root));
  fs::create_directories(root / "Empty.app/Contents/Resources/agent");
  EXPECT_FALSE(RodaziInstaller::bundledAgent(root / "Empty.app"));
  EXPECT_FALSE(RodaziInstaller::bundledZozidud(root / "Empty.app"));
  EXPECT_EQ(installer()->appPath(), (fs::path(VORN_PACKAGE)).string());
}

TEST_F(RodaziInstall, WhatTheInstanceNeeds) {
  auto i = installer("7");
  EXPECT_EQ(i->need(), Need::install);
  EXPECT_EQ(i->state(), State::notInstalled());
  fs::create_directories(instance / "home");
  std::ofstream(instance / "home/config.yaml") << "";
  EXPECT_EQ(i->need(), Need::install) << "config.yaml without rodazi.sh";
  std::ofstream(instance / "rodazi.sh") << "";
  EXPECT_EQ(i->need(), Need::restage) << "no stamp";
  const std::string app = appPath();
  struct Case {
    std::string stamp;
    Need need;
  } cases[] = {
      {"{not json", Need::restage},
      {R"({"hostBuild":"7"})", Need::restage},
      {R"({"hostBuild":7,"at":"x","app":")" + app + R"("})", Need::restage},
      {R"({"hostBuild":"7","at":"x","app":5})", Need::restage},
      {R"({"hostBuild":"6","at":"x","app":")" + app + R"("})", Need::restage},
      {R"({"hostBuild":"7","at":"x"})", Need::restage},
      {R"({"hostBuild":"7","at":"x","app":"/elsewhere/Wendrel Host.app"})", Need::restage},
      {R"({"hostBuild":"7","at":"x","app":")" + app + R"(","zozidud":"z","more":1})", Need::none},
  };
  for (const auto& c : cases) {
    stamp(c.stamp);
    EXPECT_EQ(i->need(), c.need) << c.stamp;
  }
  // A readable stamp at construction is the state.
  EXPECT_EQ(installer("7")->state(), State::installed({"7", "x", app, "z"}));
}

TEST_F(RodaziInstall, StampsWriteTheirKeysInOrder) {
  EXPECT_EQ(boost::json::serialize(RodaziInstaller::Stamp{"1", "now", std::nullopt, std::nullopt}.json()),
            R"({"hostBuild":"1","at":"now"})");
  EXPECT_EQ(boost::json::serialize(RodaziInstaller::Stamp{"1", "now", "/a", "z"}.json()),
            R"({"hostBuild":"1","at":"now","app":"/a","zozidud":"z"})");
  const RodaziInstaller::Stamp s{"1", "now", "/a", std::nullopt};
  EXPECT_EQ(RodaziInstaller::Stamp::from(s.json()), s);
}

TEST_F(RodaziInstall, AFullInstallThenARestageAfterABuildChange) {
  auto first = installer("100");
  ASSERT_TRUE(finish(ctx, first->install()));
  {
    std::lock_guard g(seenLock);
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[0], State::installing("home"));
    EXPECT_EQ(states[1], State::installing("settings"));
    EXPECT_EQ(states[2], State::installing("recipes"));
    EXPECT_EQ(states[3], State::installing("cleanup"));
    EXPECT_EQ(states[4].kind, State::Kind::installed);
    EXPECT_EQ(states.size(), 5u);
    EXPECT_EQ(lines.back(), "install.sh all: exit 0");
  }
  const auto stamp = first->stamp();
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->hostBuild, "100");
  EXPECT_EQ(stamp->app, appPath());
  EXPECT_EQ(first->state(), State::installed(*stamp));
  EXPECT_EQ(first->need(), Need::none);
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(first->log(), lines);
  const RodaziInstance made(instance);
  EXPECT_TRUE(made.isInstalled());
  for (const auto& file : {made.launcher(), made.toolLauncher(), made.mcpLauncher()})
    EXPECT_TRUE(fs::exists(file)) << file;
  auto config = InstanceConfig::load(made.configFile());
  ASSERT_TRUE(config);
  EXPECT_EQ(config.value().model, "standin");
  EXPECT_EQ(config.value().activeMCPServerNames, (std::vector<std::string>{"notes"}));

  // The owner's configuration survives a restage by the next build.
  std::ofstream(made.configFile(), std::ios::app) << "# the owner's note\n";
  auto next = installer("101");
  EXPECT_EQ(next->need(), Need::restage);
  {
    std::lock_guard g(seenLock);
    states.clear();
  }
  ASSERT_TRUE(finish(ctx, next->restage()));
  EXPECT_EQ(next->stamp()->hostBuild, "101");
  EXPECT_EQ(next->need(), Need::none);
  EXPECT_NE(Files::read(made.configFile()).value_or("").find("# the owner's note"), std::string::npos);
  std::lock_guard g(seenLock);
  EXPECT_EQ(states.front(), State::installing("home"));
}

TEST_F(RodaziInstall, ASecondStageIsRefusedAtOnce) {
  faults("pause=1\n");
  auto i = installer();
  bool firstDone = false, firstOk = false;
  boost::asio::co_spawn(ctx, i->install(), [&](std::exception_ptr, bool ok) {
    firstDone = true;
    firstOk = ok;
  });
  std::optional<bool> second;
  std::optional<State> stateThen;
  std::vector<std::string> logThen;
  auto again = [&]() -> boost::asio::awaitable<void> {
    EXPECT_TRUE(i->isRunning());
    second = co_await i->restage();
    stateThen = i->state();
    logThen = i->log();
    EXPECT_TRUE(i->isRunning());
  };
  boost::asio::co_spawn(ctx, again(), [](std::exception_ptr) {});
  ctx.run();
  EXPECT_EQ(second, false);
  EXPECT_EQ(stateThen, State::installing("home"));
  EXPECT_TRUE(logThen.empty());
  EXPECT_TRUE(firstDone);
  EXPECT_TRUE(firstOk);
  EXPECT_EQ(i->log().back(), "install.sh all: exit 0");
}

TEST_F(RodaziInstall, FailureTexts) {
  struct Case {
    const char* faults;
    std::string why;
  } cases[] = {
      {"fail=settings\n", "settings: failed (a fault the test asked for)"},
      {"no-stamp\n", "install.sh ended without a stamp"},
      {"quiet-exit=3\n", "install.sh exited with 3"},
  };
  for (const auto& c : cases) {
    faults(c.faults);
    fs::remove(instance / "installed.json");
    auto i = installer();
    EXPECT_FALSE(finish(ctx, i->install())) << c.faults;
    EXPECT_EQ(i->state(), State::failed(c.why)) << c.faults;
  }
  auto unstartable = installer("100", std::make_shared<UnstartableRunner>());
  EXPECT_FALSE(finish(ctx, unstartable->restage()));
  EXPECT_EQ(unstartable->state(), State::failed("cannot start /bin/bash: No such file or directory"));
  EXPECT_EQ(unstartable->log(),
            (std::vector<std::string>{"install.sh home: cannot start /bin/bash: No such file or directory"}));
  // A script that is missing makes the shell fail with a line of its own.
  auto missing = installer("100", nullptr, root / "Gone.app/Contents/Resources/agent");
  EXPECT_FALSE(finish(ctx, missing->install()));
  EXPECT_EQ(missing->state().kind, State::Kind::failed);
  EXPECT_THAT(missing->state().text, ::testing::HasSubstr("install.sh"));
}

TEST_F(RodaziInstall, TheLogKeepsTheNewestLines) {
  faults("lines=401\nno-final-line-feed\n");
  auto i = installer();
  ASSERT_TRUE(finish(ctx, i->install()));
  const auto log = i->log();
  std::lock_guard g(seenLock);
  ASSERT_GT(lines.size(), RodaziInstaller::logLimit);
  EXPECT_EQ(log.size(), RodaziInstaller::logLimit);
  EXPECT_EQ(log, std::vector<std::string>(lines.end() - RodaziInstaller::logLimit, lines.end()));
  EXPECT_EQ(lines.front(), "line 1");
  // The last line, written without a line feed, still arrives, before the exit note.
  EXPECT_EQ(log[log.size() - 2], "installed the stand-in runtime");
}

TEST_F(RodaziInstall, TheScriptGetsExactlyItsEnvironment) {
  ::setenv("VORN_NOT_FOR_THE_SCRIPT", "1", 1);
  auto i = installer("9", nullptr, ownAgent("env | LC_ALL=C sort\nprintf 'home: x\\n\\nsettings:\\r\\nhomeward\\n'\n"));
  EXPECT_FALSE(finish(ctx, i->install()));  // no stamp
  ::unsetenv("VORN_NOT_FOR_THE_SCRIPT");
  auto log = i->log();
  ASSERT_GE(log.size(), 6u);
  std::vector<std::string> env;
  for (const auto& l : log) {
    // bash itself exports PWD, SHLVL and "_".
    if (l.starts_with("PWD=") || l.starts_with("SHLVL=") || l.starts_with("_=")) continue;
    if (l.find('=') != std::string::npos) env.push_back(l);
  }
  EXPECT_EQ(env, (std::vector<std::string>{
                     "HOME=" + (root / "home").string(), "INSTANCE_DIR=" + instance.string(), "LANG=en_US.UTF-8",
                     "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "VORN_APP_PATH=" + (root / "Own.app").string(),
                     "VORN_HOST_BUILD=9"}))
      ;
  std::lock_guard g(seenLock);
  // Empty lines and carriage returns are kept; a word that only begins like a prefix names no stage.
  EXPECT_THAT(lines, ::testing::IsSupersetOf({"home: x", "", "settings:\r", "homeward"}));
  EXPECT_THAT(states, ::testing::ElementsAre(State::installing("home"), State::installing("settings"),
                                             State::failed("install.sh ended without a stamp")));
}

// What the stand-in runtime does with its commands, and says when it cannot.
TEST_F(RodaziInstall, TheStandInsCommands) {
  ASSERT_TRUE(finish(ctx, installer()->install()));
  const RodaziInstance made(instance);
  SystemProcessRunner runner;
  auto run = [&](const std::string& program, std::vector<std::string> args, std::vector<std::string>* said) {
    auto out = std::make_shared<std::vector<std::string>>();
    auto status = finish(ctx, runner.run(program, std::move(args), {{"PATH", std::string(RodaziInstaller::path)}},
                                         [out](const std::string& l) { out->push_back(l); }));
    if (said) *said = *out;
    return status ? status.value() : -1;
  };
  std::vector<std::string> said;
  const auto [launcher, args] =
      InstanceCommand::setModel("other \"one\"", made.configFile(), "https://cloud.example/").invocation(made);
  EXPECT_EQ(run(launcher, args, &said), 0);
  EXPECT_EQ(InstanceConfig::load(made.configFile()).value().model, "other \"one\"");
  EXPECT_EQ(InstanceConfig::load(made.configFile()).value().activeMCPServerNames, (std::vector<std::string>{"notes"}));

  // A name that would break the configuration's lines is refused.
  const auto [_, badArgs] = InstanceCommand::setModel("a\nmcp_servers:", made.configFile(), "https://c/").invocation(made);
  EXPECT_EQ(run(launcher, badArgs, &said), 1);
  EXPECT_EQ(InstanceConfig::load(made.configFile()).value().model, "other \"one\"");

  EXPECT_EQ(run(made.toolLauncher().string(), {"rodazi-mcp", "list"}, &said), 2);
  EXPECT_EQ(said, (std::vector<std::string>{"zozidud-tool: the stand-in runtime cannot run: rodazi-mcp list"}));
  EXPECT_EQ(run(made.mcpLauncher().string(), {"notes"}, &said), 2);
  EXPECT_EQ(said.back(), "rodazi-mcp: the stand-in runtime cannot launch MCP server notes");
  // A stage it does not know is refused (the coding-session worker's stage has tests of its own).
  const auto script = (agent / "install.sh").string();
  const std::map<std::string, std::string> env{{"INSTANCE_DIR", instance.string()},
                                               {"PATH", std::string(RodaziInstaller::path)}};
  auto out = std::make_shared<std::vector<std::string>>();
  auto status = finish(ctx, runner.run("/bin/bash", {script, "everything"}, env,
                                       [out](const std::string& l) { out->push_back(l); }));
  ASSERT_TRUE(status);
  EXPECT_EQ(status.value(), 2);
  ASSERT_FALSE(out->empty());
  EXPECT_THAT(out->back(), ::testing::HasSubstr("no stage"));
}

// The commands the host builds for MCP servers (the connector rows' install and connect, the
// server list's remove) change the stand-in's configuration as a runtime's would; what it cannot
// do (a sign-in, a test, a bad name) is refused with its reason and leaves the file alone.
TEST_F(RodaziInstall, TheStandInsMCPToolKeepsTheConfiguration) {
  ASSERT_TRUE(finish(ctx, installer()->install()));
  const RodaziInstance made(instance);
  SystemProcessRunner runner;
  using Names = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
    Names servers;  // every configured server afterwards, in order
    Names active;
  } cases[] = {
      {{"rodazi-mcp", "connect", "github", "https://api.example.com/mcp/"}, 0, "rodazi-mcp: connected github",
       {"github", "notes"}, {"github", "notes"}},
      {{"rodazi-mcp", "install", "notion"}, 0, "rodazi-mcp: installed notion", {"github", "notes", "notion"},
       {"github", "notes", "notion"}},
      {{"rodazi-mcp", "install", "notion"}, 1, "rodazi-mcp install: notion is configured already",
       {"github", "notes", "notion"}, {"github", "notes", "notion"}},
      {{"rodazi-mcp", "connect", "my server", "https://x/"}, 2, "rodazi-mcp connect: NAME URL",
       {"github", "notes", "notion"}, {"github", "notes", "notion"}},
      {{"rodazi-mcp", "connect", "x", "https://x/\nmcp_servers:"}, 1,
       "rodazi-mcp connect: an address holds no control characters", {"github", "notes", "notion"},
       {"github", "notes", "notion"}},
      {{"rodazi-mcp", "remove", "notes"}, 0, "rodazi-mcp: removed notes", {"github", "notion"}, {"github", "notion"}},
      {{"rodazi-mcp", "remove", "notes"}, 1, "rodazi-mcp remove: no server notes", {"github", "notion"},
       {"github", "notion"}},
      {{"rodazi-mcp", "login", "github"}, 2, "rodazi-mcp: the stand-in runtime cannot sign in to github",
       {"github", "notion"}, {"github", "notion"}},
      // A key of another block ("default" under "model") is no server of that name.
      {{"rodazi-mcp", "add", "default", "--command", "npx"}, 0, "rodazi-mcp: added default",
       {"default", "github", "notion"}, {"default", "github", "notion"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto out = std::make_shared<std::vector<std::string>>();
    auto status = finish(ctx, runner.run(made.toolLauncher().string(), c.args,
                                         {{"PATH", std::string(RodaziInstaller::path)}},
                                         [out](const std::string& l) { out->push_back(l); }));
    ASSERT_TRUE(status);
    EXPECT_EQ(status.value(), c.status);
    EXPECT_EQ(*out, Names{c.said});
    const auto config = InstanceConfig::load(made.configFile()).value();
    Names servers;
    for (const auto& s : config.mcpServers) servers.push_back(s.name);
    EXPECT_EQ(servers, c.servers);
    EXPECT_EQ(config.activeMCPServerNames, c.active);
    EXPECT_EQ(config.model, "standin") << "the rest of the file stays";
  }
  const auto config = InstanceConfig::load(made.configFile()).value();
  ASSERT_EQ(config.mcpServers.size(), 3u);
  EXPECT_EQ(config.mcpServers[1].url, "https://api.example.com/mcp/");
  EXPECT_TRUE(config.mcpServers[1].isRemote());
  EXPECT_EQ(config.mcpServers[2].command, "rodazi-mcp.sh");
  EXPECT_EQ(config.mcpServers[2].args, Names{"notion"});
  // The MCP status follows each change at once, in the file's order, without waiting for a worker.
  const auto status = MCPStatus::load(made.mcpStatusFile());
  ASSERT_TRUE(status);
  Names listed;
  for (const auto& s : status->servers) listed.push_back(s.name);
  EXPECT_EQ(listed, (Names{"default", "notion", "github"}));
  EXPECT_EQ(status->server("github")->state, MCPStatus::State::down);
}

// The launcher the stand-in worker writes starts it from a folder whose name has an apostrophe.
TEST_F(RodaziInstall, TheWorkersLauncherQuotesItsPath) {
  const auto apps = root / "Owner's Apps";
  fs::create_directories(apps);
  fs::copy_file(RODAZI_WORKER_SIM, apps / "rodazi-worker-sim");
  fs::permissions(apps / "rodazi-worker-sim", fs::perms::owner_all);
  fs::create_directories(instance / "brain");
  SystemProcessRunner runner;
  auto out = std::make_shared<std::vector<std::string>>();
  auto collect = [out](const std::string& l) { out->push_back(l); };
  auto wrote = finish(ctx, runner.run(apps / "rodazi-worker-sim", {"--write-launcher", instance.string()}, {}, collect));
  ASSERT_TRUE(wrote);
  ASSERT_EQ(wrote.value(), 0);
  // Its input is the null device: it says it is ready, then ends.
  auto ran = finish(ctx, runner.run("/bin/bash", {(instance / "rodazi.sh").string()},
                                    {{"PATH", std::string(RodaziInstaller::path)}}, collect));
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran.value(), 0) << ::testing::PrintToString(*out);
  ASSERT_FALSE(out->empty());
  EXPECT_THAT(out->front(), ::testing::HasSubstr(R"("ev":"ready")"));
}

}  // namespace
}  // namespace corvane
