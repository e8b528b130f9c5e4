#pragma once
// The device's own features that reach into the Mac ("native apps") and the
// per-Mac switch that turns some of them off. Stored in user defaults as the
// sorted list of the names that are off.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class GatedApp { find, terminal, desktop, ridirir, rodazi };

namespace GatedApps {
inline constexpr std::array<GatedApp, 5> allCases = {GatedApp::find, GatedApp::terminal, GatedApp::desktop,
                                                     GatedApp::ridirir, GatedApp::rodazi};
std::string_view rawValue(GatedApp app);
// Exact, case-sensitive; nothing for a text that names no feature.
std::optional<GatedApp> from(std::string_view raw);
}  // namespace GatedApps

struct NativeAppAccess {
  static constexpr std::string_view defaultsKey = "vorn.nativeApps.off";

  std::set<GatedApp> off;

  NativeAppAccess() = default;
  explicit NativeAppAccess(std::set<GatedApp> off) : off(std::move(off)) {}
  // The account's flags: every feature whose name maps to false is off.
  static NativeAppAccess fromCloud(const std::map<std::string, bool, std::less<>>& flags);
  // The stored names: each one that names a feature is off; other texts are ignored.
  static NativeAppAccess fromStored(const std::vector<std::string>& names);

  static NativeAppAccess everything() { return NativeAppAccess(); }
  static NativeAppAccess signup() { return NativeAppAccess({GatedApp::ridirir, GatedApp::rodazi}); }

  // The names of the features that are off, in ascending byte order.
  std::vector<std::string> stored() const;
  bool allows(GatedApp app) const { return !off.contains(app); }

  friend bool operator==(const NativeAppAccess&, const NativeAppAccess&) = default;
};

}  // namespace corvane
