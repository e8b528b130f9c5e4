#pragma once
// Where the running host lives: whether it runs translocated, which other
// copies of it this user's session knows, and where in Applications it
// belongs; it copies the host there and opens a copy after this process quits.
//
// On Linux the session's application registry is a per-user file: each
// package that runs under the host's bundle identity is recorded there, and a
// recorded package counts as long as it is still on disk. Opening a package
// runs its program as the session's own: through `systemd-run --user` where a
// user service manager runs, else detached in a session of its own.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneApp/LaunchOptions.h"

namespace platform {
struct ProcessRequest;
}

namespace corvane {

// The running package and what the operations around it may touch; tests give their own.
struct HostPackage {
  // The running package ("…/Wendrel Host.app"), or none (a program outside a package).
  std::optional<std::filesystem::path> bundle;
  // Its program, "Contents/MacOS/<name>".
  std::optional<std::filesystem::path> executable;
  std::string bundleId = std::string(LaunchOptions::hostBundleId);
  // The session's record of packages that ran under a bundle identity.
  std::filesystem::path registry;
  std::filesystem::path home;
  std::filesystem::path applications = "/Applications";
  // Whether this user may write into a folder (injected: tests run as root).
  std::function<bool(const std::filesystem::path&)> writable;
  // Starts a program detached from this process; true when it was launched.
  std::function<bool(const platform::ProcessRequest&)> startDetached;
  // The process a relaunch waits out before the new copy starts; 0: this one.
  int pid = 0;
  // A user service manager runs this session's programs.
  bool sessionManaged = false;
  // The environment of the programs this host starts.
  LaunchOptions::Environment environment;

  // The running program's package, the registry in the host's folder, the real writability test.
  static HostPackage current(const LaunchOptions::Environment& env, const std::filesystem::path& hostFolder,
                             bool sessionManaged);
  // The package's path, its dot and dot-dot components resolved.
  std::optional<std::string> standardPath() const;
};

struct AppLocation {
  static constexpr std::string_view registryName = "registered-copies.json";
  static constexpr std::string_view translocationMark = "/AppTranslocation/";

  // The shell words that open the program named by the positional parameter
  // `parameter` ("$1", "$4"...) as the session's own: the program reaches the
  // shell as an argument, never as command text.
  static std::string openPiece(bool sessionManaged, std::string_view parameter = "1");
  // The shell words that wait, up to 15 s, for the process whose pid is the positional parameter
  // `parameter` to end: a copy started while the old one still holds the host's lock would only ask
  // that one to show its window and exit, and no host would be left running.
  static std::string endWaitPiece(std::string_view parameter = "1");

  static bool isTranslocated(const HostPackage& package);
  // Notes the running package under its bundle identity (at each start of the host).
  static void noteRunningCopy(const HostPackage& package);
  // The packages recorded under the bundle identity that are still there, standardized, in
  // the order they were first recorded; only the running one when the record says nothing.
  static std::vector<std::string> registeredCopies(const HostPackage& package);
  static std::vector<std::string> duplicateCopies(const HostPackage& package);
  // "/Applications/<name>" when that folder is writable, else "~/Applications/<name>" (made when missing).
  static std::filesystem::path applicationsDestination(const HostPackage& package);
  // Copies the running package there unless something is there already; the destination, or the copy's error.
  static std::variant<std::filesystem::path, std::string> installToApplications(const HostPackage& package);
  // The environment of a program this host opens: its own, without the login agent's marks.
  static std::map<std::string, std::string> programEnvironment(const HostPackage& package);
  // After 0.8 s opens the package at `bundle`; true when the shell that does it started.
  static bool relaunch(const HostPackage& package, const std::filesystem::path& bundle);
};

}  // namespace corvane
