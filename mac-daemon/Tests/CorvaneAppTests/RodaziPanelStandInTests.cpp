// The assistant section's model on the stand-in runtime as the host's install
// leaves it, and on the stand-in Mac's permission dialogs.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <filesystem>

#include "CloudStandIn.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "platform/SecretStore.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace rodazistandintest {

struct RodaziStandInTest : cloud_stand_in::CloudStandInTest {
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  int relaunches = 0;

  fs::path instanceFolder() const { return home / "Library/Application Support/Vorn/Agent"; }

  bool installFresh() {
    auto agent = RodaziInstaller::bundledAgent(VORN_PACKAGE);
    if (!agent) return false;
    auto installer =
        RodaziInstaller::make(RodaziInstance(instanceFolder()), *agent, "1", std::make_shared<SystemProcessRunner>());
    boost::asio::io_context own;
    bool ok = false;
    boost::asio::co_spawn(own, installer->install(), [&](std::exception_ptr, bool done) { ok = done; });
    own.run();
    if (!ok) ADD_FAILURE() << installer->state().text;
    return ok;
  }
  RodaziModel::Setup setup() {
    RodaziModel::Setup s;
    s.main = ctx.get_executor();
    CloudAccess cloudAccess = access();
    cloudAccess.token = [store = keychain] { return VornCloudCredential::read(*store); };
    s.cloud = cloudAccess;
    s.keychain = keychain;
    s.fullDiskAccess = [] { return false; };
    return s;
  }
  void wire(RodaziModel& m) {
    m.onCommandFinished = log();
    m.onRelaunch = [this] { ++relaunches; };
  }
};

}  // namespace rodazistandintest

using namespace rodazistandintest;

TEST_F(RodaziStandInTest, AddingALocalServerRunsTheInstancesToolAndTheNextRefreshReadsIt) {
  ASSERT_TRUE(installFresh());
  auto s = setup();
  s.instance = RodaziInstance(instanceFolder());
  s.package = fs::path(VORN_PACKAGE);
  auto m = RodaziModel::make(std::move(s));
  wire(*m);
  ASSERT_TRUE(m->zozidud);
  m->refresh();
  ASSERT_TRUE(m->config.get());
  ASSERT_TRUE(m->toolsets.get()) << "the package's toolsets are read";
  EXPECT_EQ(m->config.get()->mcpServers.size(), 1u);

  MCPServerDraft draft;
  draft.name = "files";
  draft.transport = MCPServerDraft::Transport::local;
  draft.command = "npx";
  draft.arguments = "-y \"server files\"";
  auto checked = draft.validate();
  ASSERT_EQ(checked.result, MCPServerDraft::Validation::Case::ready);
  m->run(checked.command, true);
  ASSERT_TRUE(settle([&] { return !m->isRunningCommand.get(); }, std::chrono::seconds(60)));
  EXPECT_EQ(m->commandOutput.get(), "Done.\nrodazi-mcp: added files");
  auto lines = logLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("painel · add "); }),
            1);
  EXPECT_EQ(relaunches, 1);
  // The command's own refresh read the new server.
  const auto& servers = m->config.get()->mcpServers;
  auto added = std::find_if(servers.begin(), servers.end(), [](const MCPServer& x) { return x.name == "files"; });
  ASSERT_NE(added, servers.end());
  EXPECT_EQ(added->command, "npx");
  EXPECT_EQ(added->args, (std::vector<std::string>{"-y", "server files"}));
  EXPECT_NE(std::find(m->config.get()->activeMCPServerNames.begin(), m->config.get()->activeMCPServerNames.end(),
                      "files"),
            m->config.get()->activeMCPServerNames.end());

  // A cloud model name that reads as an option never reaches the tool.
  m->followCloudModel(std::string("-rf x"));
  EXPECT_FALSE(m->isRunningCommand.get());
  EXPECT_TRUE(logged("painel · modelo da nuvem ignorado (nome inválido): -rf x"));
  EXPECT_EQ(m->config.get()->model, "standin");
}

TEST_F(RodaziStandInTest, TurningCalendarOnAsksTheEventStore) {
  auto mac = platform::sim::SimMac::make(ctx);
  auto scene = boost::json::parse(R"({
    "displays": [{"id": 1, "name": "Display", "main": true, "modes": [{"points": [1440, 900], "current": true}]}],
    "apps": [{"bundleId": "com.apple.iCal", "name": "Calendar", "path": "/System/Applications/Calendar.app",
              "running": {"pid": 701}}],
    "eventStore": {"access": {"events": "notDetermined"}, "dialog": {"events": "allow"}}})");
  ASSERT_EQ(mac->loadScene(scene), std::nullopt);
  auto events = std::make_shared<EventKitStore>(ctx, mac->platform().eventStore, std::string("UTC"));
  auto s = setup();
  s.workspace = mac->platform().workspace;
  s.permissionAuthority =
      std::make_shared<SystemPermissionAuthority>(events, nullptr, mac->platform().workspace, mac->platform().appleEvents);
  auto m = RodaziModel::make(std::move(s));
  wire(*m);
  m->setScriptPolicy(ScriptPolicy::allow, "com.apple.iCal");
  auto calendar = std::find_if(m->connectors.get().begin(), m->connectors.get().end(),
                               [](const ResolvedConnector& c) { return c.policyKey() == "com.apple.iCal"; });
  ASSERT_NE(calendar, m->connectors.get().end());
  EXPECT_TRUE(calendar->installed) << "found through the stand-in Mac's workspace";
  EXPECT_EQ(calendar->policy, ScriptPolicy::allow);
  EXPECT_EQ(m->permissionNotes.get().at("com.apple.iCal"), RodaziModel::askingText);
  ASSERT_TRUE(settle([&] {
    driver->runUntilIdle();
    return m->permissionNotes.get().at("com.apple.iCal") != RodaziModel::askingText;
  }));
  EXPECT_EQ(mac->journal("eventStore.accessRequest").size(), 1u);
  EXPECT_TRUE(m->permissionNotes.get().at("com.apple.iCal").starts_with("Calendars: allowed"))
      << m->permissionNotes.get().at("com.apple.iCal");
  EXPECT_TRUE(logged("painel · permissões de com.apple.iCal \u2192 Calendars: allowed"));
}
