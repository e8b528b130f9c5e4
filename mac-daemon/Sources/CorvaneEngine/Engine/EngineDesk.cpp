// The Mac's desktop, Trash and disks for devices: the desk feed over the
// desktop reader, the Trash watch feeding the Trash's followers, and the
// disks (eject, mount watch) over the platform's volumes.
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneEngine/Agent/AgentRunner.h"
#include "CorvaneEngine/Agent/SystemAgentWorker.h"
#include "CorvaneEngine/Engine/EngineRidirir.h"
#include "CorvaneEngine/Ridirir/RidirirInstaller.h"
#include "CorvaneEngine/Ridirir/RidirirRunner.h"
#include "CorvaneEngine/Rodazi/ProcessRunning.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"
#include "CorvaneEngine/Desk/DeskFeed.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Desk/TrashReader.h"
#include "CorvaneEngine/Desk/VolumeEject.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "platform/linux/MainBundle.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "CorvaneEngine/Folders/FolderWatchers.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Tabs/TrashAndControl.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane::engine_desk {

void build(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  auto& core = engine.core();
  const auto& mac = engine.platform();
  const auto& given = engine.collaborators();
  auto* folders = engine.component<FolderService>();
  const FolderPolicy policy = folders ? folders->reader().policy() : FolderPolicy::owner(mac.volumes.get());
  Deadline::Runner blocking = given.runBlocking;
  if (!blocking) blocking = ContextThreads::runner(core.context);

  // The Trash's watch: its followers get its state, its listings reload.
  if (auto trash = std::dynamic_pointer_cast<TrashReader>(given.tabs.trashReader)) {
    trash->watch([weak] {
      auto self = weak.lock();
      if (auto* jobs = self ? self->component<TrashAndControl>() : nullptr) jobs->trashChanged();
    });
  }

  DeskFeed::Services s;
  s.desk = std::dynamic_pointer_cast<DeskReader>(given.tabs.deskTrash);
  if (!s.desk) {
    DeskReader::Services reader;
    reader.workspace = mac.workspace;
    reader.volumes = mac.volumes;
    reader.mayShow = [policy](const std::string& path) { return static_cast<bool>(policy.target(path)); };
    reader.runBlocking = blocking;
    s.desk = DeskReader::make(core.context, policy.home() / "Desktop", true, std::move(reader));
  }
  s.volumes = std::make_shared<WorkspaceVolumes>(mac.volumes, blocking);
  s.volumesFolder = policy.volumes().string();
  s.homeFolder = policy.home().string();
  s.trashFolder = policy.trash().string();
  if (auto trash = std::dynamic_pointer_cast<TrashReader>(given.tabs.trashReader)) s.trashFolder = trash->path();
  s.takesTheMac = [weak](ViewerId viewer, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    if (!seat) co_return false;
    const bool ok = co_await seat->takesTheMac(viewer, takeover, std::move(what));
    co_return ok;
  };
  s.openItem = [weak](ViewerId viewer, client::OpenItem item) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!tabs) co_return;
    auto keep = tabs->shared_from_this();
    self.reset();
    co_await keep->requestOpenItem(viewer, std::move(item));
  };
  const auto withFolders = [weak](auto fn) {
    auto self = weak.lock();
    if (auto* service = self ? self->component<FolderService>() : nullptr) fn(*service);
  };
  s.folderChanged = [withFolders](const std::string& path) {
    withFolders([&](FolderService& f) { f.changed(path); });
  };
  s.hold = [withFolders](const std::string& path) {
    withFolders([&](FolderService& f) { f.hold(path); });
  };
  s.release = [withFolders](const std::string& path) {
    withFolders([&](FolderService& f) { f.release(path); });
  };
  engine.adopt(DeskFeed::make(core, std::move(s)));
}

}  // namespace corvane::engine_desk

namespace corvane {

void Engine::buildNativeApps() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  // The native-app switches and the terminal.
  NativeAppSwitches::TerminalParts terminalParts;
  terminalParts.tmux = collaborators_->terminal.terminalTmux;
  terminalParts.window = collaborators_->terminal.terminalWindow;
  terminalParts.bundle = collaborators_->appBundle ? collaborators_->appBundle : platform::mainBundleFolder();
  terminalParts.workspace = collaborators_->platform.workspace;
  adopt(NativeAppSwitches::make(core, std::move(terminalParts)));
  buildRidirir();
  // The account's Find switch closes the folder browser to devices.
  if (auto* folders = component<FolderService>()) {
    folders->setAllowsFind([weak] {
      auto self = weak.lock();
      auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
      return !switches || switches->allows(GatedApp::find);
    });
  }
}

void Engine::buildRidirir() {
  auto& seams = collaborators_->ridirir;
  std::shared_ptr<RidirirInstalling> installer = seams.ridirirInstaller;
  std::filesystem::path instance = RidirirInstaller::defaultInstance();
  if (!installer) {
    const auto bundle = collaborators_->appBundle ? collaborators_->appBundle : platform::mainBundleFolder();
    installer = std::make_shared<RidirirInstaller>(instance, bundle ? RodaziInstaller::bundledAgent(*bundle) : std::nullopt,
                                                   std::make_shared<SystemProcessRunner>());
  } else if (auto* standard = dynamic_cast<RidirirInstaller*>(installer.get())) {
    instance = standard->instance();
  }
  std::shared_ptr<RidirirRunning> runner = seams.ridirirRunner;
  if (!runner)
    // The worker gets the host's environment without the host's own settings or a cloud token.
    runner = RidirirRunner::make(core_->context.get_executor(), instance / RidirirInstaller::launcherPath,
                                 VornCloud::workerEnvironment(AgentRunner::hostEnvironment(), std::nullopt),
                                 systemAgentWorkerLauncher(core_->context));
  std::weak_ptr<Engine> weak = weak_from_this();
  EngineRidirir::Parts parts;
  parts.runner = std::move(runner);
  parts.installer = std::move(installer);
  parts.settle = FolderWatchers::defaultSettle;
  parts.allowed = [weak] {
    auto self = weak.lock();
    auto* switches = self ? self->component<NativeAppSwitches>() : nullptr;
    return switches && switches->allows(GatedApp::ridirir);
  };
  adopt(EngineRidirir::make(*core_, std::move(parts)));
}

void Engine::wakeRidirirBells() {
  if (auto* coding = component<EngineRidirir>()) coding->wakeRidirirBells();
}

void Engine::restartRidirir() {
  if (auto* coding = component<EngineRidirir>()) coding->restartRidirir();
}

}  // namespace corvane
