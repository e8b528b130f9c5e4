#pragma once
// The program's entry, before any engine exists: reads the switches, runs the
// one-shot commands, hands a second start to the copy already running, and
// otherwise tells the caller to launch the host (holding the single-instance
// claim for the life of the process).
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/HostInstance.h"
#include "CorvaneApp/LaunchOptions.h"
#include "CorvaneApp/LaunchPlan.h"
#include "CorvaneApp/PairingLinkCommand.h"
#include "platform/Result.h"

namespace corvane {

struct ProcessEntry {
  // What this system offers for the steps that depend on it. A missing hook
  // means the system has no such facility.
  struct Hooks {
    // Runs the precision lab window; answers the exit status.
    std::function<int()> precisionLab;
    // Switches the login item on or off; answers its state text or the error.
    std::function<platform::Result<std::string>(bool on)> loginItem;
    // The TLS identity's fingerprint for the pairing link.
    PairingLinkCommand::FingerprintReader fingerprintIn;
    // Whether the host's announcement can be registered, for the pairing link's local name.
    PairingLinkCommand::AnnouncementProbe announcement;
    // Who holds the configuration's port, for the pairing link to say when no host of this HOME runs.
    PairingLinkCommand::PortReader portIn;
    // After an update: hands the host to its login agent; true means this copy must exit.
    std::function<bool()> updateHandOver;
    // The host's folder (lock and notices); the Application Support folder when empty.
    std::filesystem::path folder;
  };

  static constexpr std::string_view noLoginItems = "login items are not available on this system";
  static constexpr std::string_view noPrecisionLab = "the precision lab window is not available on this system";

  LaunchOptions options;
  LaunchPlan plan;
  // Set when the process ends here, with its exit status.
  std::optional<int> exitStatus;
  // The claim of the running host (absent for a headless host, which takes none).
  std::optional<HostInstance> instance;

  // What a later copy says when another copy already runs: who holds the claim, its folder and
  // port, and what became of the request (`heard`: the running copy took it).
  static std::string runningCopyLine(const std::filesystem::path& folder, std::string_view notice, bool heard);

  static ProcessEntry start(std::vector<std::string> arguments, const LaunchOptions::Environment& env,
                            const Hooks& hooks, std::ostream& out, std::ostream& err);
};

}  // namespace corvane
