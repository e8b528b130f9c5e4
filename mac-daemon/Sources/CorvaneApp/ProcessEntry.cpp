#include "CorvaneApp/ProcessEntry.h"

#include <ostream>

#include "CorvaneApp/AppConfig.h"
#include "CorvaneApp/ResourceHolders.h"
#include "CorvaneCore/Files.h"

namespace corvane {

std::string ProcessEntry::runningCopyLine(const std::filesystem::path& folder, std::string_view notice, bool heard) {
  std::string line = "a host already runs for this user";
  if (auto holder = ResourceHolders::locking(folder / HostInstance::lockName)) line += ", " + holder->text();
  line += ", with its settings in " + folder.string();
  // Read as the host reads its settings: a FIFO in their place never holds the second copy.
  const std::string bytes = Files::read(folder / AppConfig::fileName).value_or("");
  if (auto config = AppConfig::decode(bytes, folder / AppConfig::fileName))
    line += ", on port " + std::to_string(config.value().port);
  if (!heard)
    return line + " · it did not answer; quit it before starting another, or give this one another HOME";
  line += notice == LaunchPlan::checkUpdatesNotice ? " · asked it to check for updates"
                                                   : " · asked it to show its window";
  return line + " · devices reach it with the link that --pairing-link prints";
}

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
      entry.exitStatus = PairingLinkCommand::run(env, hooks.fingerprintIn, hooks.announcement, out, err, hooks.portIn);
      return entry;
    case LaunchPlan::Route::handToRunningCopy: {
      // A request that no running copy hears is lost; this copy exits all the same, and says so.
      const bool heard = HostInstance::ask(folder, entry.plan.notice);
      err << runningCopyLine(folder, entry.plan.notice, heard) << '\n' << std::flush;
      entry.exitStatus = heard ? LaunchPlan::success : LaunchPlan::failure;
      return entry;
    }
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
