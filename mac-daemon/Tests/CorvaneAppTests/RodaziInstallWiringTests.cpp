// The assistant's installers as the launch wires them, over a copy of the
// package's stand-in runtime: what a build without the runtime says, a fresh
// Mac that offers the install and installs when an account arrives, an
// instance of another build restaged (and the local model stage after it), and
// the configuration writes around it.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "DelegateSetup.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/Rodazi/RetentionScheduler.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Rodazi/VevudaroInstaller.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "ProgramRun.h"
#include "StandInRuntime.h"
#include "Support/QueuePump.h"
#include "TempHome.h"
#include "platform/SecretStore.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace installwiring {

constexpr const char* accountToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
constexpr const char* hostBuild = "900";

struct InstallWiringTest : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<AppDelegate> delegate;
  std::vector<std::string> lines;
  std::optional<AppConfig::Error> saveFailure;
  int saves = 0;
  int relaunches = 0;
  std::optional<bool> appleSilicon;  // none: this machine's answer
  fs::path package;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    package = home / "Apps" / "Wendrel Host.app";
    write(package / "Contents" / "Info.plist",
          std::string("<plist><dict><key>CFBundleVersion</key><string>") + hostBuild + "</string></dict></plist>\n");
  }
  void TearDown() override {
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      test::pumpUntil(ctx, [&] { return done; }, 20s);
    }
    delegate.reset();
    VirtualTimeHome::TearDown();
  }

  // The package's stand-in runtime in this package's resources.
  void carryRuntime() {
    const fs::path from = fs::path(VORN_PACKAGE) / "Contents" / "Resources" / "agent";
    ASSERT_TRUE(fs::exists(from / "install.sh")) << from;
    fs::create_directories(package / "Contents" / "Resources");
    fs::copy(from, package / "Contents" / "Resources" / "agent", fs::copy_options::recursive);
  }

  void launch(std::optional<std::string> agentCommand = std::nullopt) {
    boost::json::object config{{"token", "install-wiring-token-0123456789"},
                               {"host", "127.0.0.1"},
                               {"port", corvane::e2e::freeLoopbackPort()},
                               {"fps", 120},
                               {"width", 1000},
                               {"quality", 0.6},
                               {"tls", false}};
    if (agentCommand) config["agentCommand"] = *agentCommand;
    write(folder() / "config.json", boost::json::serialize(config));
    auto setup = test::delegateSetup(ctx, mac->platform(), defaults, folder(), [this](const std::string& line) { lines.push_back(line); });
    test::runInProcess(setup);
    HostPackage running;
    running.bundle = package;
    running.registry = home / "registry.json";
    setup.package = running;
    setup.appleSilicon = appleSilicon;
    setup.saveConfig = [this](const AppConfig& c) {
      ++saves;
      return saveFailure ? saveFailure : c.save();
    };
    setup.relaunchHost = [this] {
      ++relaunches;
      return true;
    };
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    ASSERT_TRUE(delegate->runner() && delegate->runner()->engine()) << journal();
  }

  SetupState::Stored setup() const { return delegate->runner()->engine()->component<SetupState>()->stored(); }
  bool logged(const std::string& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }
  bool waitLogged(const std::string& line, std::chrono::seconds limit = 60s) {
    return test::pumpUntil(ctx, [&] { return logged(line); }, limit);
  }
  std::string journal() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

TEST_F(InstallWiringTest, ABuildWithoutTheRuntimeSaysSoOnceAndAnAccountInstallsNothing) {
  launch();
  EXPECT_TRUE(logged("instalador: esta build não carrega agent/ · a Rodazi só se instala pelo repositório"));
  EXPECT_FALSE(delegate->installer());
  EXPECT_FALSE(delegate->retention());
  delegate->accountArrived(accountToken, std::string("iPhone"));
  driver->poll();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("instalador: "); }), 1)
      << journal();
}

TEST_F(InstallWiringTest, AFreshMacOffersTheInstallThenInstallsWhenAnAccountArrivesAndRestarts) {
  carryRuntime();
  launch();
  ASSERT_TRUE(delegate->installer());
  EXPECT_TRUE(logged("instalador: Rodazi não instalada neste Mac · o painel oferece Install")) << journal();
  EXPECT_EQ(setup().rodazi, RodaziSetupState::Rodazi::missing);
  EXPECT_FALSE(delegate->retention());

  // Headless there is no account watch: the account's arrival installs at once.
  delegate->accountArrived(accountToken, std::string("iPhone"));
  EXPECT_TRUE(logged("instalador: conta chegou e não há instância · instalando a Rodazi")) << journal();
  const fs::path instance = folder() / "Agent";
  const std::string command = (instance / "rodazi.sh").string();
  ASSERT_TRUE(waitLogged("instalador: agentCommand → " + command)) << journal();
  EXPECT_EQ(delegate->config()->agentCommand, command);
  EXPECT_EQ(boost::json::parse(contents(folder() / "config.json")).as_object().at("agentCommand").as_string(),
            command);
  EXPECT_EQ(setup().rodazi, RodaziSetupState::Rodazi::ready);
  EXPECT_TRUE(logged("instalador: Rodazi instalada · reiniciando o host"));
  driver->runFor(1s);
  EXPECT_EQ(relaunches, 1);
  // The runtime's own lines reach the host log under the installer's prefix.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.starts_with("instalador: ") && l.find("home") != std::string::npos;
  })) << journal();
}

TEST_F(InstallWiringTest, AnInstanceWithoutAStampIsRestagedForThisBuild) {
  carryRuntime();
  const fs::path instance = home / "Instance";
  ASSERT_TRUE(stand_in_runtime::install(instance));
  fs::remove(instance / "installed.json");
  launch((instance / "rodazi.sh").string());
  EXPECT_TRUE(logged(std::string("instalador: instância de outra build (sem carimbo) · restaging para a ") + hostBuild))
      << journal();
  ASSERT_TRUE(waitLogged(std::string("instalador: instância alinhada com a build ") + hostBuild +
                         " · processo dela reinicia após o turno"))
      << journal();
  // Devices saw the restage as an install in progress, then her ready again.
  EXPECT_TRUE(test::pumpUntil(ctx, [&] { return setup().rodazi == RodaziSetupState::Rodazi::ready; }, 10s));
  // The instance is installed: its retention sweep runs from this launch on.
  EXPECT_TRUE(delegate->retention());
}

// Once the instance matches this build, the local model stage starts in the background only on
// Apple silicon and as the owner chose (never chosen: only when it was installed before).
TEST_F(InstallWiringTest, AfterTheRestageTheLocalModelStageStartsOnlyOnAppleSiliconAndAsTheOwnerChose) {
  carryRuntime();
  const std::string starting =
      "película: instalando em segundo plano (" + std::string(VevudaroInstaller::downloadSize) + ")";
  struct Case {
    const char* name;
    bool silicon;
    std::optional<bool> chosen;
    bool starts;
  } cases[] = {
      {"Apple silicon, wanted", true, true, true},
      {"Apple silicon, never chosen nor installed", true, std::nullopt, false},
      {"Apple silicon, declined", true, false, false},
      {"Intel, wanted", false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      test::pumpUntil(ctx, [&] { return done; }, 20s);
      delegate.reset();
    }
    lines.clear();
    defaults = platform::makeMemoryDefaults();
    if (c.chosen) defaults->set(VevudaroChoice::key, *c.chosen);
    appleSilicon = c.silicon;
    const fs::path instance = home / ("Instance-" + std::to_string(++n));
    ASSERT_TRUE(stand_in_runtime::install(instance));
    launch((instance / "rodazi.sh").string());
    ASSERT_TRUE(waitLogged(std::string("instalador: instância alinhada com a build ") + hostBuild +
                           " · processo dela reinicia após o turno"))
        << journal();
    EXPECT_EQ(logged(starting), c.starts) << journal();
    EXPECT_EQ(delegate->vevudaro() && delegate->vevudaro()->isRunning(), c.starts);
  }
}

// A restage that fails leaves the panel showing the failure, relaunches nothing and starts no local model stage.
TEST_F(InstallWiringTest, AFailedRestageShowsTheFailureAndStartsNothingAfterIt) {
  carryRuntime();
  write(package / "Contents/Resources/agent/install.sh", "echo \"no room left on the disk\"\nexit 3\n");
  const fs::path instance = home / "Instance";
  ASSERT_TRUE(stand_in_runtime::install(instance));
  defaults->set(VevudaroChoice::key, true);
  appleSilicon = true;
  launch((instance / "rodazi.sh").string());
  ASSERT_TRUE(waitLogged("instalador: install.sh home: exit 3")) << journal();
  auto model = delegate->ensureRodaziModel();
  ASSERT_TRUE(model);
  EXPECT_TRUE(test::pumpUntil(
      ctx, [&] { return model->installState.get().kind == RodaziInstaller::State::Kind::failed; }, 10s));
  EXPECT_EQ(model->installState.get().text, "no room left on the disk");
  driver->runFor(2s);
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const auto& l) { return l.starts_with("instalador: instância alinhada com a build"); }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("película: "); }))
      << journal();
  EXPECT_FALSE(delegate->vevudaro()->isRunning());
  EXPECT_EQ(relaunches, 0);
}

TEST_F(InstallWiringTest, InstallingWhereTheCommandPointsSkipsTheSaveAndAFailedSaveRestartsNothing) {
  carryRuntime();
  const fs::path instance = home / "Instance";
  const std::string command = (instance / "rodazi.sh").string();
  launch(command);
  saves = 0;
  delegate->rodaziInstalled(RodaziInstance(instance));
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("instalador: agentCommand"); }));
  EXPECT_EQ(setup().rodazi, RodaziSetupState::Rodazi::ready);
  driver->runFor(1s);
  EXPECT_EQ(relaunches, 1);

  // Elsewhere, with config.json refusing the write: logged, nothing else.
  const auto before = contents(folder() / "config.json");
  saveFailure = AppConfig::Error{"NSCocoaErrorDomain", 513, "The file could not be saved."};
  delegate->rodaziInstalled(RodaziInstance(home / "Elsewhere"));
  EXPECT_TRUE(logged("instalador: não gravei o agentCommand · The file could not be saved.")) << journal();
  EXPECT_EQ(contents(folder() / "config.json"), before);
  EXPECT_EQ(delegate->config()->agentCommand, command);
  driver->runFor(1s);
  EXPECT_EQ(relaunches, 1);
}

TEST_F(InstallWiringTest, AFailedToolsetSaveNamesTheFileAndChangesNothingAndAnEmptyPolicyMapCountsNone) {
  launch();
  const auto before = contents(folder() / "config.json");
  saveFailure = AppConfig::Error{"NSCocoaErrorDomain", 513, "Permission denied"};
  delegate->saveAgentToolsets({"web"});
  EXPECT_TRUE(logged("Rodazi: toolsets não gravaram em " + AppConfig::fileURL().string() + ": Permission denied"))
      << journal();
  EXPECT_EQ(contents(folder() / "config.json"), before);
  EXPECT_FALSE(delegate->config()->agentToolsets);
  saveFailure.reset();
  delegate->saveScriptPolicies({});
  EXPECT_TRUE(logged("Rodazi: políticas de AppleScript gravadas (0 app(s))")) << journal();
}

}  // namespace installwiring
