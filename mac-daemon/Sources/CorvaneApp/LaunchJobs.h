#pragma once
// Where the host's package is and the launch-agent facility of this host:
// the jobs of the package it runs from, the service manager that answers
// (the stand-in the package carries where no user manager runs, or the one
// named by VORN_SYSTEMCTL), the awake helper as a job of the system.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "CorvaneApp/LaunchOptions.h"
#include "platform/LaunchAgents.h"

namespace corvane {

struct BundleLocation {
  // The package the program runs from ("…/Wendrel Host.app"), or none.
  static std::optional<std::filesystem::path> root();
};

namespace LaunchJobs {
inline constexpr std::string_view systemctlVariable = "VORN_SYSTEMCTL";
inline constexpr std::string_view realSystemctl = "/usr/bin/systemctl";

std::shared_ptr<platform::LaunchAgents> make(const LaunchOptions::Environment& env,
                                             std::optional<std::filesystem::path> bundle,
                                             const std::filesystem::path& hostFolder);
}  // namespace LaunchJobs

}  // namespace corvane
