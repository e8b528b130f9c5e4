#include "CorvaneApp/ProcessEntry.h"

#include <ostream>

namespace corvane {

ProcessEntry ProcessEntry::start(std::vector<std::string> arguments, const LaunchOptions::Environment& env,
                                 const Hooks& hooks, std::ostream& out, std::ostream& err) {
  ProcessEntry entry;
  entry.options = LaunchOptions::read(std::move(arguments), env);
  const std::filesystem::path folder = hooks.folder.empty() ? HostInstance::defaultFolder() : hooks.folder;
  entry.plan = LaunchPlan::decide(entry.options, [&] {
    entry.instance = HostInstance::claim(folder);
    return !entry.instance;
  });

  switch (entry.plan.route) {
    case LaunchPlan::Route::precisionLab:
      if (hooks.precisionLab) {
        entry.exitStatus = hooks.precisionLab();
      } else {
        err << noPrecisionLab << '\n' << std::flush;
        entry.exitStatus = LaunchPlan::failure;
      }
      return entry;
    case LaunchPlan::Route::loginItem: {
      auto result = hooks.loginItem ? hooks.loginItem(entry.plan.loginItemOn)
                                    : platform::Result<std::string>(platform::PlatformError{
                                          "LoginItem", 0, std::string(noLoginItems)});
      if (result) {
        out << LaunchPlan::loginItemChanged(result.value()) << '\n' << std::flush;
        entry.exitStatus = LaunchPlan::success;
      } else {
        out << LaunchPlan::loginItemFailed(result.error().description) << '\n' << std::flush;
        entry.exitStatus = LaunchPlan::failure;
      }
      return entry;
    }
    case LaunchPlan::Route::pairingLink:
      entry.exitStatus = PairingLinkCommand::run(env, hooks.fingerprintIn, hooks.announcement, out, err);
      return entry;
    case LaunchPlan::Route::handToRunningCopy:
      // A request that no running copy hears is lost; this copy exits all the same.
      HostInstance::ask(folder, entry.plan.notice);
      entry.exitStatus = LaunchPlan::success;
      return entry;
    case LaunchPlan::Route::exitQuietly:
      entry.exitStatus = LaunchPlan::success;
      return entry;
    case LaunchPlan::Route::runHost:
      if (entry.plan.updateHandOver && hooks.updateHandOver && hooks.updateHandOver()) {
        entry.instance.reset();
        entry.exitStatus = LaunchPlan::success;
      }
      return entry;
  }
  return entry;
}

}  // namespace corvane
