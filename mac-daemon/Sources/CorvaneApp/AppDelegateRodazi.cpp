// The application's side of the assistant on this Mac: the settings model
// fed from the engine, the skills service, her installers (a first install,
// the restage of another build's instance, the local model stage) with the
// setup state devices see, the retention sweep of her logs, and her own app
// beside the host with the state of its orb.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/PackageInfo.h"
#include "CorvaneApp/Rodazi/MacRodaziLauncher.h"
#include "CorvaneApp/Rodazi/RetentionScheduler.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Rodazi/CloudSkillJudge.h"
#include "CorvaneEngine/Rodazi/SkillGuardRunner.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "platform/OwnerVoiceprintKeychain.h"
#include "platform/SecretStore.h"

namespace corvane {

namespace {

// What devices see of the assistant for an installer in this state.
RodaziSetupState::Rodazi setupOf(const RodaziInstaller& installer, const RodaziInstaller::State& state) {
  using Kind = RodaziInstaller::State::Kind;
  switch (state.kind) {
    case Kind::installing:
      return RodaziSetupState::Rodazi::installing;
    case Kind::installed:
      return installer.need() == RodaziInstaller::Need::install ? RodaziSetupState::Rodazi::missing
                                                                 : RodaziSetupState::Rodazi::ready;
    case Kind::failed:
    case Kind::notInstalled:
      break;
  }
  return RodaziSetupState::Rodazi::missing;
}

}  // namespace

// Each event reaches the model as a job on the application's queue, holding the delegate weakly.
template <class T>
std::function<void(const T&)> AppDelegate::toModel(void (*apply)(RodaziModel&, T)) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto main = setup_.main;
  return [weak, main, apply](const T& value) {
    boost::asio::post(main, [weak, apply, value] {
      auto self = weak.lock();
      if (self && self->rodaziModel_) apply(*self->rodaziModel_, value);
    });
  };
}

void AppDelegate::wireRodaziEvents(EngineRunner& runner) {
  runner.callbacks.with([&](EngineRunner::Callbacks& c) {
    c.onAgentActivity =
        toModel<AgentActivity>([](RodaziModel& model, AgentActivity record) { model.record(std::move(record)); });
    c.onSkillsReport = toModel<SkillsReport>(
        [](RodaziModel& model, SkillsReport report) { model.skillsReport = std::move(report); });
    c.onVoiceprint = toModel<std::optional<OwnerVoiceprint>>(
        [](RodaziModel& model, std::optional<OwnerVoiceprint> print) { model.voiceprint = std::move(print); });
  });
}

std::shared_ptr<SkillsService> AppDelegate::makeSkillsService(const RodaziInstance& instance) {
  const auto services = OutsideServices::current();
  auto https = setup_.cloudHttps ? setup_.cloudHttps : HttpsClient::shared();
  auto judge = std::make_shared<CloudSkillJudge>(VornCloud::defaultURL(), https);
  auto service = SkillsService::make(
      setup_.ctx.get_executor(), instance, SkillsService::urlSession(https, services), SkillsPacing::polite(services),
      [] { return HostClock::wallNow(); },
      SkillGuardRunner(instance, std::make_shared<SystemProcessRunner>()).check(), std::move(judge), setup_.log,
      services);
  if (rodaziModel_) {
    rodaziModel_->skillsService = service;
    // The report the service kept from its last run, once the launch is over.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    boost::asio::post(setup_.main, [weak, service] {
      auto self = weak.lock();
      if (self && self->rodaziModel_) self->rodaziModel_->skillsReport = service->report();
    });
  }
  return service;
}

void AppDelegate::loadVoiceprint() {
  if (!rodaziModel_ || !setup_.defaults) return;
  auto store = keychain();
  if (!store) return;
  rodaziModel_->voiceprint = platform::OwnerVoiceprintKeychain(std::move(store), setup_.defaults).load();
}

// ---- The installers.

void AppDelegate::attachInstaller() {
  if (!rodaziModel_ || !config_) return;
  const auto package = setup_.package ? setup_.package->bundle : std::nullopt;
  const auto agent = package ? RodaziInstaller::bundledAgent(*package) : std::nullopt;
  if (!agent) {
    log("instalador: esta build não carrega agent/ · a Rodazi só se instala pelo repositório");
    return;
  }
  const std::string hostBuild = PackageInfo::text(*package, "CFBundleVersion").value_or("dev");
  const auto instance =
      RodaziInstance::fromAgentCommand(config_->agentCommand)
          .value_or(RodaziInstance(Paths::applicationSupport() / "Agent"));
  auto processes = std::make_shared<SystemProcessRunner>();

  auto runtime = RodaziInstaller::make(instance, *agent, hostBuild, processes);
  runtime->onLog = [log = setup_.log](const std::string& line) {
    if (log) log("instalador: " + line);
  };
  installer_ = runtime;
  rodaziModel_->attach(runtime);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  rodaziModel_->onInstalled = [weak, instance] {
    if (auto self = weak.lock()) self->rodaziInstalled(instance);
  };

  auto local = VevudaroInstaller::make(instance, *agent, processes);
  local->onLog = [log = setup_.log](const std::string& line) {
    if (log) log("película: " + line);
  };
  vevudaro_ = local;
  rodaziModel_->attach(local);

  if (auto engine = runner_ ? runner_->engine() : nullptr) {
    const auto state = runtime->need() == RodaziInstaller::Need::install ? RodaziSetupState::Rodazi::missing
                                                                          : RodaziSetupState::Rodazi::ready;
    engine->setSetup(std::nullopt, state, std::nullopt, std::nullopt);
  }

  // The model shows the install as it moves; the devices see it too.
  std::weak_ptr<RodaziInstaller> source = runtime;
  runtime->onState = [weak, source, main = setup_.main](const RodaziInstaller::State& state) {
    boost::asio::post(main, [weak, source, state] {
      auto self = weak.lock();
      auto installer = source.lock();
      if (!self || !installer) return;
      if (self->rodaziModel_) {
        self->rodaziModel_->installState = state;
        self->rodaziModel_->installLog = installer->log();
      }
      auto engine = self->runner_ ? self->runner_->engine() : nullptr;
      if (!engine) return;
      const bool installing = state.kind == RodaziInstaller::State::Kind::installing;
      engine->setSetup(std::nullopt, setupOf(*installer, state),
                       installing ? std::optional<std::string>(state.text) : std::nullopt, std::nullopt);
    });
  };

  switch (runtime->need()) {
    case RodaziInstaller::Need::install:
      log("instalador: Rodazi não instalada neste Mac · o painel oferece Install");
      break;
    case RodaziInstaller::Need::restage: {
      const auto stamp = runtime->stamp();
      log("instalador: instância de outra build (" + (stamp ? stamp->hostBuild : std::string("sem carimbo")) +
          ") · restaging para a " + hostBuild);
      boost::asio::co_spawn(
          setup_.main,
          [weak, runtime, hostBuild]() -> boost::asio::awaitable<void> {
            const bool restaged = co_await runtime->restage();
            auto self = weak.lock();
            if (!self) co_return;
            if (self->rodaziModel_) self->rodaziModel_->installState = runtime->state();
            if (!restaged) co_return;
            self->log("instalador: instância alinhada com a build " + hostBuild + " · processo dela reinicia após o turno");
            if (auto engine = self->runner_ ? self->runner_->engine() : nullptr) {
              engine->relaunchAgent();
              engine->restartRidirir();
            }
            self->startVevudaroIfWanted();
          },
          boost::asio::detached);
      break;
    }
    case RodaziInstaller::Need::none:
      startVevudaroIfWanted();
      break;
  }
}

std::optional<std::string> AppDelegate::installStandInRuntimeAtFirstRun(const AppConfig& config) {
  // Settings from the environment are never written back to the file.
  if (!setup_.standInRuntimeAtFirstRun || config.agentCommand || setup_.env.contains("CORVANE_TOKEN"))
    return std::nullopt;
  // Where a cloud service is named, the owner's account arriving installs her (see installIfMissing).
  if (OutsideServices::current().cloud != OutsideServices{}.cloud) return std::nullopt;
  const auto package = setup_.package ? setup_.package->bundle : std::nullopt;
  const auto agent = package ? RodaziInstaller::bundledAgent(*package) : std::nullopt;
  if (!agent) return std::nullopt;
  const RodaziInstance instance(Paths::applicationSupport() / "Agent");
  auto installer = RodaziInstaller::make(instance, *agent, PackageInfo::text(*package, "CFBundleVersion").value_or("dev"),
                                         std::make_shared<SystemProcessRunner>());
  // An instance already there without a command pointing at it was left so by the owner.
  if (installer->need() != RodaziInstaller::Need::install) return std::nullopt;
  log("instalador: primeira execução no Mac simulado, sem serviço na nuvem · instalando o runtime simulado da Rodazi");
  installer->onLog = [log = setup_.log](const std::string& line) {
    if (log) log("instalador: " + line);
  };
  // The stand-in's script writes a few files: the launch waits for it on a context of its own, so
  // the engine is built with her command from its first start.
  bool installed = false;
  {
    boost::asio::io_context local;
    boost::asio::co_spawn(local, installer->install(), [&installed](std::exception_ptr failure, bool done) {
      installed = !failure && done;
    });
    local.run();
  }
  if (!installed) {
    log("instalador: o runtime simulado não se instalou · " + installer->state().text +
        " · a Rodazi fica sem instância nesta execução");
    return std::nullopt;
  }
  AppConfig next = config;
  next.agentCommand = instance.launcher().string();
  if (auto failed = saveConfig(next)) {
    log("instalador: não gravei o agentCommand · " + failed->description);
    return std::nullopt;
  }
  log("instalador: agentCommand → " + *next.agentCommand);
  return next.agentCommand;
}

bool AppDelegate::hasStoredAccount() const {
  auto store = keychain();
  return store && VornCloudCredential::read(*store).has_value();
}

bool AppDelegate::onAppleSilicon() const {
  return setup_.appleSilicon.value_or(RodaziInstaller::onAppleSilicon());
}

void AppDelegate::startVevudaroIfWanted() {
  if (!installer_ || !vevudaro_ || !rodaziModel_) return;
  if (installer_->need() != RodaziInstaller::Need::none || vevudaro_->isRunning()) return;
  const auto wanted = setup_.defaults ? VevudaroChoice::wanted(*setup_.defaults) : std::nullopt;
  if (!VevudaroInstaller::shouldInstall(wanted, vevudaro_->wasInstalled(), vevudaro_->isCurrent(),
                                        onAppleSilicon()))
    return;
  log("película: instalando em segundo plano (" + std::string(VevudaroInstaller::downloadSize) + ")");
  rodaziModel_->installVevudaro(false);
}

void AppDelegate::installIfMissing() {
  if (!installer_ || !rodaziModel_) return;
  if (installer_->need() != RodaziInstaller::Need::install || installer_->isRunning()) return;
  log("instalador: conta chegou e não há instância · instalando a Rodazi");
  rodaziModel_->installRodazi();
}

void AppDelegate::rodaziInstalled(const RodaziInstance& instance) {
  if (!config_) return;
  const std::string command = instance.launcher().string();
  if (config_->agentCommand != command) {
    AppConfig next = *config_;
    next.agentCommand = command;
    if (auto failed = saveConfig(next)) {
      log("instalador: não gravei o agentCommand · " + failed->description);
      return;
    }
    config_ = std::move(next);
    log("instalador: agentCommand → " + command);
  }
  if (auto engine = runner_ ? runner_->engine() : nullptr)
    engine->setSetup(std::nullopt, RodaziSetupState::Rodazi::ready, std::nullopt, std::nullopt);
  relaunchForRodazi();
}

void AppDelegate::startRetention() {
  if (!config_) return;
  auto instance = RodaziInstance::fromAgentCommand(config_->agentCommand);
  if (!instance || !instance->isInstalled()) return;
  retention_ = RetentionScheduler::make(setup_.ctx, *instance, setup_.log);
  retention_->start();
}

// ---- Her own app beside the host.

std::optional<MacRodaziLink> AppDelegate::macRodaziLink() const {
  if (!config_ || config_->token.empty()) return std::nullopt;
  MacRodaziLink link;
  link.token = config_->token;
  link.port = config_->port;
  link.fingerprint = runner_ ? runner_->tlsFingerprint() : std::nullopt;
  link.hostPid = setup_.pid;
  return link;
}

void AppDelegate::makeMacRodazi() {
  MacRodaziLauncher::Setup launcher{
      .ctx = setup_.ctx,
      .main = setup_.main,
      .package = setup_.package ? setup_.package->bundle : std::nullopt,
      .environment = {setup_.env.begin(), setup_.env.end()},
      .viewerLog = Paths::logs() / "RodaziMac.log",
      .switchOn = [defaults = setup_.defaults] { return !defaults || RodaziOnMacSwitch::isOn(*defaults); },
  };
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  macRodazi_ = MacRodaziLauncher::make(
      std::move(launcher),
      [weak]() -> std::optional<MacRodaziLink> {
        auto self = weak.lock();
        return self ? self->macRodaziLink() : std::nullopt;
      },
      setup_.log);
  macRodazi_->onState = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->dashboardModel_ && self->macRodazi_)
      self->dashboardModel_->refreshRodaziOnMac(self->macRodazi_->running(), self->macRodazi_->stoppedAfterCrashes());
    self->publishRodaziMacOrb();
  };
  macRodazi_->apply();
  publishRodaziMacOrb();
  runner_->callbacks.with([&](EngineRunner::Callbacks& c) {
    c.onRodaziMacOrb = [weak, main = setup_.main](bool on) {
      boost::asio::post(main, [weak, on] {
        if (auto self = weak.lock()) self->rodaziOnMacFromDevice(on);
      });
    };
  });
}

void AppDelegate::publishRodaziMacOrb() {
  if (!runner_) return;
  // The stand-in Mac's system always runs the app.
  runner_->setRodaziMacOrb(macRodazi_ && macRodazi_->running());
}

void AppDelegate::rodaziOnMacFromDevice(bool on) {
  if (setup_.defaults) setup_.defaults->set(RodaziOnMacSwitch::key, on);
  if (dashboardModel_) dashboardModel_->rodaziOnMac = on;
  if (macRodazi_) macRodazi_->apply();
  publishRodaziMacOrb();
}

}  // namespace corvane
