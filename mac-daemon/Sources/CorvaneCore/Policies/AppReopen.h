#pragma once
// Whether the host may ask an app to show a window again, and which bundles are the system's own.
#include <optional>
#include <string_view>

namespace corvane {

struct AppReopen {
  // The path extension of an application bundle.
  static constexpr std::string_view appExtension = "app";
  static constexpr std::string_view systemPrefix = "/System/";

  // Only application bundles of processes that are not the system's.
  static bool allowed(std::optional<std::string_view> bundlePath, bool systemProcess);
  // A bundle under /System/ that is not an application: a daemon, agent or service.
  static bool isSystemBundle(std::optional<std::string_view> bundlePath);
  // The text after the last dot of the path's last component; empty without one.
  static std::string_view extension(std::string_view path);
};

}  // namespace corvane
