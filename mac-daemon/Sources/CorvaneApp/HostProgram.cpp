#include "CorvaneApp/HostProgram.h"

#include "platform/KeyValueStore.h"
#include "platform/Screens.h"

#include <unistd.h>

#include <filesystem>

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>

#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/AppLocation.h"
#include "CorvaneApp/AwakeHelperLink.h"
#include "CorvaneApp/LaunchJobs.h"
#include "CorvaneApp/PackageInfo.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneApp/FileLogger.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Input/PrecisionLabChildren.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "CorvaneEngine/Server/AvahiAdvertiser.h"
#include "CorvaneApp/SimPrecisionLab.h"
#include "CorvaneApp/Shell/ShellHost.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "platform/sim/SimMac.h"
#include "platform/x11/X11Platform.h"

namespace corvane::HostProgram {

namespace {

// The process's end: the first status given wins.
class Ending {
 public:
  // Called once with the status, on the thread that finishes.
  std::function<void()> onFinish;
  void finish(int status) {
    std::call_once(once_, [&] {
      promise_.set_value(status);
      finished_ = true;
      if (onFinish) onFinish();
    });
  }
  bool finished() const { return finished_; }
  int wait() { return promise_.get_future().get(); }

 private:
  std::once_flag once_;
  std::promise<int> promise_;
  std::atomic<bool> finished_{false};
};

// The program itself, as the precision lab's child runs it; empty when it cannot be told.
std::string hostExecutable() {
  std::error_code failed;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string() : path.string();
}

// The stand-in Mac's System Settings opens its Full Disk Access list in a window on the desktop,
// where the owner switches the host on; the host has the access from its next start, as on a Mac.
void showSettingsOnTheDesktop(const std::shared_ptr<platform::sim::SimMac>& mac, const std::shared_ptr<ShellView>& view,
                              boost::asio::any_io_executor main) {
  if (!view) return;
  std::weak_ptr<platform::sim::SimMac> weakMac = mac;
  std::weak_ptr<ShellView> weakView = view;
  mac->setSettingsWindow([main, weakMac, weakView](const std::string& anchor) {
    if (anchor != PermissionPanes::rawValue(PermissionPane::fullDiskAccess)) return;
    boost::asio::post(main, [weakMac, weakView] {
      auto mac = weakMac.lock();
      auto view = weakView.lock();
      if (!mac || !view) return;
      view->showPrivacySettings({.title = "Full Disk Access",
                                 .appName = "Wendrel Host",
                                 .on = mac->fullDiskAccessSwitch(),
                                 .inEffect = FullDiskAccess::isGranted(),
                                 .setOn = [weakMac](bool on) {
                                   if (auto m = weakMac.lock()) m->setFullDiskAccessSwitch(on);
                                 }});
    });
  });
}

}  // namespace

void makeLogFolder() {
  // The Mac gives every user a Library/Logs folder; a fresh Linux home has
  // none, and the log would be lost without it.
  for (const auto& folder : {Paths::logs().parent_path(), Paths::logs()}) {
    std::error_code ignored;
    if (std::filesystem::create_directory(folder, ignored))
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  }
}

int run(ProcessEntry& entry, const LaunchOptions::Environment& env, ShellHost* shell) {
  makeLogFolder();
  auto logger = std::make_shared<FileLogger>();
  auto log = [logger](const std::string& line) { logger->log(line); };

  // A desktop with a system tray gives the run its windows and its main
  // thread's event loop; any other run is headless, and the launch says why.
  std::optional<std::string> headlessReason;
  if (LaunchOptions::flagSet(env, LaunchOptions::headlessVariable)) {
    shell = nullptr;
  } else if (shell) {
    headlessReason = shell->open(env, log);
    if (headlessReason) shell = nullptr;
  }

  Runtime runtime{2};
  auto& ctx = runtime.context();
  boost::asio::any_io_executor main =
      shell ? shell->mainExecutor(ctx) : boost::asio::any_io_executor(boost::asio::make_strand(ctx));

  std::shared_ptr<platform::sim::SimMac> mac;
  if (auto scene = env.find(sceneVariable); scene != env.end() && !scene->second.empty()) {
    mac = platform::sim::SimMac::make(ctx);
    if (auto failure = mac->loadSceneFile(scene->second)) {
      log("cena do Mac simulado ilegível (" + scene->second + "): " + *failure);
      logger->flush();
      return sceneFailure;
    }
  } else {
    mac = platform::sim::SimMac::withDefaultScene(ctx);
  }
  // The stand-in Mac keeps the file that only a process with Full Disk Access may open.
  FullDiskAccess::setProbe(mac->fullDiskAccessProbe());
  if (shell) showSettingsOnTheDesktop(mac, shell->view(), main);
  // A scene that names the machine stands in for the firmware's files.
  std::filesystem::path firmwareRoot = "/";
  if (auto written = mac->writeFirmware(
          (std::filesystem::path(mac->fullDiskAccessProbe()).parent_path() / "firmware").string()))
    firmwareRoot = *written;

  // On a Linux desktop the windows, capture, input, displays, apps and
  // clipboard are the real ones; the stand-in answers for the rest.
  platform::Platform hostPlatform = mac->platform();
  // The host's own panels (the floating widget) live on the stand-in Mac, over its screens and the
  // camera housing of its built-in display; a real desktop has no such windows of the host's yet.
  std::shared_ptr<platform::Panels> panels = mac;
  std::shared_ptr<platform::Screens> screens = platform::makeScreens(
      hostPlatform.displays, platform::SceneNotch{}, [mac](platform::DisplayID id) { return mac->displayName(id); });
  const std::string& platformName = entry.options.platform;
  if (platformName == "x11") {
    auto display = env.find("DISPLAY");
    const std::string name = display == env.end() ? std::string() : display->second;
    std::string why;
    auto desktop = platform::x11::makeX11Platform(
        ctx.get_executor(), hostPlatform, {.display = name, .hostPid = static_cast<int32_t>(::getpid()), .log = log},
        &why);
    if (!desktop) {
      log("a área de trabalho X11 não abriu: " + why);
      logger->flush();
      return platformFailure;
    }
    hostPlatform = std::move(*desktop);
    panels = nullptr;
    screens = nullptr;
    log("plataforma: a área de trabalho X11 em " + (name.empty() ? std::string("$DISPLAY") : name));
  } else if (!platformName.empty() && platformName != "sim") {
    log("plataforma desconhecida: " + platformName + " (há \"sim\" e \"x11\")");
    logger->flush();
    return platformFailure;
  }
  // The stand-in Mac's home has the folders every Mac's home has, which the
  // device's places name (~/Desktop, ~/Documents, ~/Downloads).
  if (platformName != "x11")
    if (auto failure = platform::sim::SimMac::makeHomeFolders(Paths::home().string()))
      log("pastas da casa do Mac simulado: " + *failure);

  Ending ending;
  if (shell) ending.onFinish = [shell] { shell->leave(); };
  auto agents = LaunchJobs::make(env, BundleLocation::root(), Paths::applicationSupport());
  auto package = HostPackage::current(env, Paths::applicationSupport(), agents && agents->sessionManaged());
  // Where the cloud service and the other outside services live is a setting of the package.
  if (package.bundle)
    OutsideServices::install(OutsideServices::current().overriddenBy(PackageInfo::outsideServices(*package.bundle)));
  // The stand-in for iCloud: signed in while the key-value store's shared folder exists.
  const auto iCloudFolder = platform::defaultKeyValueFolder();
  auto delegate = AppDelegate::make(AppDelegate::Setup{
      .ctx = ctx,
      .main = main,
      .env = env,
      .platform = hostPlatform,
      .defaults = platform::reportingFailures(platform::openStandardDefaults(), log),
      .folder = Paths::applicationSupport(),
      .log = log,
      .terminate = [&ending](int status) { ending.finish(status); },
      .makeAdvertiser = [log] { return makeSystemAdvertiser(log); },
      .sleepAssertions = nullptr,
      .advertisedHosts = nullptr,
      // The password check posts its answer to `ctx` when it ends: its threads belong to `ctx`, whose end waits for them.
      .runBlocking = ContextThreads::runner(ctx),
      // Her app beside the host reports no account: the stand-in scene says what it would.
      .assistantAccount = mac->assistantSignedIn(),
      // The lab child is the host's own executable, a real child process; the
      // stand-in Mac lists and mirrors its window as an app of the host's.
      .precisionLab = PrecisionLabChildren::make(
          {.executable = hostExecutable(),
           .adoptWindow =
               [mac, exe = hostExecutable()](int32_t pid, int fd) {
                 mac->adoptOutsideWindow(pid, SimPrecisionLab::appName, exe, fd);
               },
           // A lab window of the host's own, should it show one, closes by its number too.
           .closeShown = shell ? std::function<bool(int64_t)>([shell](int64_t id) { return shell->closeLabWindow(id); })
                               : nullptr}),
      .flushLog = [logger] { logger->flush(); },
      .onHang = nullptr,
      .agents = agents,
      .awakeHelper = [&ctx] { return awakeSocketLink(ctx, "/"); },
      .firmwareRoot = firmwareRoot,
      .systemVersion = mac->systemVersion(),
      .powerSupplies = "/sys/class/power_supply",
      .tunnelHost = "0.0.0.0",
      .tunnelPort = 7843,
      .shell = shell ? shell->view() : nullptr,
      .headlessReason = headlessReason,
      .quit = nullptr,
      .package = package,
      .pid = static_cast<int32_t>(::getpid()),
      .uid = static_cast<uint32_t>(::getuid()),
      .updateHttps = nullptr,
      .checkUpdatesAtLaunch = entry.plan.checkUpdatesAfterLaunch,
      .cloudHttps = nullptr,
      .iCloud = platform::openFolderKeyValueStore(iCloudFolder),
      .iCloudFolder = iCloudFolder,
      .saveConfig = nullptr,
      .relaunchHost = nullptr,
      .rodaziSuite = nullptr,
      .panels = panels,
      .screens = screens,
      .standInRuntimeAtFirstRun = platformName != "x11",
  });

  // Quitting, however it is asked for, runs once on the application's queue.
  auto quit = [main, weak = std::weak_ptr<AppDelegate>(delegate), &ending, log](std::string reason) {
    boost::asio::post(main, [main, weak, &ending, log, reason] {
      auto self = weak.lock();
      if (!self) return ending.finish(0);
      log("encerrando (" + reason + ")");
      // Whichever comes first, the teardown's end or the grace, gives every
      // window back at once before the process ends.
      auto givenBack = std::make_shared<std::once_flag>();
      auto finish = [weak, &ending, givenBack] {
        std::call_once(*givenBack, [&] {
          if (auto delegate = weak.lock()) delegate->restoreAdaptedWindowsNow();
        });
        ending.finish(0);
      };
      // A teardown that never ends must not keep the process alive.
      schedule(main, quitGrace, [finish, log] {
        log("encerrando sem esperar o fim da devolução das janelas");
        finish();
      });
      self->willTerminate(finish);
    });
  };

  // "Quit Vorn Host" takes the same path as SIGTERM.
  delegate->setQuit([quit] { quit("menu"); });

  boost::asio::signal_set signals(ctx, SIGTERM, SIGINT);
  signals.async_wait([quit](const boost::system::error_code& ec, int signal) {
    if (!ec) quit(signal == SIGTERM ? "SIGTERM" : "SIGINT");
  });

  // A running host hears later copies: an open request opens the host window
  // and a check request reaches the updater (a headless run has neither).
  std::unique_ptr<platform::NoticeListener> notices;
  if (entry.instance) {
    notices = entry.instance->listen(HostInstance::Requests{
        .openDashboard =
            [log, main, weak = std::weak_ptr<AppDelegate>(delegate), shown = shell != nullptr] {
              if (!shown) return log("outra cópia pediu o painel · não há painel numa execução sem janelas");
              boost::asio::post(main, [weak] {
                if (auto self = weak.lock()) self->openDashboard();
              });
            },
        .checkUpdates =
            [log, main, weak = std::weak_ptr<AppDelegate>(delegate), shown = shell != nullptr] {
              if (!shown) return log("outra cópia pediu atualizações · não há atualizador numa execução sem janelas");
              log("outra cópia pediu atualizações · verificando");
              boost::asio::post(main, [weak] {
                if (auto self = weak.lock()) self->checkForUpdates();
              });
            },
    });
    if (!notices) log("pedidos de outras cópias não chegam: o canal de avisos não abriu");
  }

  boost::asio::post(main, [delegate] { delegate->didFinishLaunching(); });
  runtime.start();
  // The loop ends when the host does; should anything else end it earlier,
  // the main queue must keep running until the quit path is over.
  if (shell)
    while (!ending.finished()) shell->run();
  const int status = ending.wait();

  notices.reset();
  boost::system::error_code cancelled;
  signals.cancel(cancelled);
  runtime.stop();
  delegate.reset();
  // The windows hold models whose strands belong to `ctx`: they go before it does.
  if (shell) shell->close();
  logger->flush();
  return status;
}

}  // namespace corvane::HostProgram
