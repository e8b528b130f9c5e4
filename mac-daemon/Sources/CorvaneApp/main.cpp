// The host program: entry decides what this process is (a one-shot command, a
// request for the copy already running, or the host), then the host runs
// until it quits.
#include <iostream>
#include <string>
#include <vector>

#include "CorvaneApp/AppLocation.h"
#include "CorvaneApp/FileLogger.h"
#include "CorvaneApp/HostProgram.h"
#include "CorvaneApp/HostRelaunch.h"
#include "CorvaneApp/LoginItem.h"
#include "CorvaneCore/Files.h"
#include "CorvaneApp/ProcessEntry.h"
#include "CorvaneShell/PrecisionLabWindowController.h"
#include "CorvaneShell/QtShellHost.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/AvahiAdvertiser.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace corvane;
  std::vector<std::string> arguments(argv, argv + argc);
  const auto env = LaunchOptions::environment(environ);

  ProcessEntry::Hooks hooks;
  // A lab child runs nothing but its window.
  hooks.precisionLab = [&argc, argv] { return PrecisionLabWindowController::runAsChild(argc, argv); };
  hooks.fingerprintIn = [](const std::filesystem::path& folder) { return TLSIdentity::fingerprintMakingIdentity(folder); };
  hooks.announcement = [] { return systemAnnouncementAvailable(); };
  hooks.portIn = [](uint16_t port) { return PairingLinkCommand::readPort(port); };
  hooks.loginItem = [&env](bool on) -> platform::Result<std::string> {
    auto done = LoginItem::command(LoginContext::current(env, Paths::applicationSupport()), on);
    if (auto* failed = std::get_if<LoginItemError>(&done))
      return platform::PlatformError{"LoginItem", 0, failed->description()};
    return std::get<std::string>(done);
  };
  // After an update's relaunch the new copy goes back to its login agent; the log is written before it exits.
  hooks.updateHandOver = [&env] {
    HostProgram::makeLogFolder();
    auto logger = std::make_shared<FileLogger>();
    auto context = RelaunchContext::current(LoginContext::current(env, Paths::applicationSupport()), env,
                                            [logger](const std::string& line) { logger->log(line); });
    AppLocation::noteRunningCopy(context.login.package);
    const bool handed = HostRelaunch::handOverAfterSparkle(context, HostClock::wallNow());
    logger->flush();
    return handed;
  };
  auto entry = ProcessEntry::start(std::move(arguments), env, hooks, std::cout, std::cerr);
  if (entry.exitStatus) return *entry.exitStatus;
  QtShellHost shell(argv[0] ? std::string(argv[0]) : std::string("CorvaneApp"));
  return HostProgram::run(entry, env, &shell);
}
