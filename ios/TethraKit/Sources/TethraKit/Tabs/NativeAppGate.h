#pragma once
// The device's own native views, the ones a Mac can switch off, and the Mac's
// word that it could not open what a device asked for.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tethra {

enum class NativeApp { find, ridirir, terminal, settings, connection, rodazi };
inline constexpr std::array<NativeApp, 6> allNativeApps{NativeApp::find,     NativeApp::ridirir,
                                                        NativeApp::terminal, NativeApp::settings,
                                                        NativeApp::connection, NativeApp::rodazi};
std::string_view rawValue(NativeApp a);
std::optional<NativeApp> nativeAppFromRaw(std::string_view raw);

enum class GatedNative { find, terminal, desktop, ridirir, rodazi };
inline constexpr std::array<GatedNative, 5> allGatedNatives{GatedNative::find, GatedNative::terminal,
                                                            GatedNative::desktop, GatedNative::ridirir,
                                                            GatedNative::rodazi};
std::string_view rawValue(GatedNative g);
std::optional<GatedNative> gatedNativeFromRaw(std::string_view raw);

struct NativeAppGate {
  std::set<GatedNative> off;

  // Off on every gate, whatever the Mac says.
  static const std::set<GatedNative> withdrawn;
  // The gate before any "native_apps" message.
  static NativeAppGate open() { return NativeAppGate::with({}); }

  // A gate whose `off` is `off` together with `withdrawn`.
  static NativeAppGate with(std::set<GatedNative> off);
  // A "native_apps" message whose "off" is a list of texts; unknown names are skipped.
  static std::optional<NativeAppGate> fromJson(const boost::json::object& message);

  bool allows(GatedNative g) const { return !off.contains(g); }
  // What this gate switches off that `previous` did not.
  std::set<GatedNative> closing(const NativeAppGate& previous) const;

  friend bool operator==(const NativeAppGate&, const NativeAppGate&) = default;
};

struct OpenFailure {
  std::optional<int64_t> windowId;
  std::optional<std::string> bundleId;
  std::string reason;
  int64_t serial = 1;

  // An "open_failed" message, with the client's running number.
  static std::optional<OpenFailure> fromJson(const boost::json::object& message, int64_t serial);
  // Whether this is about the window the device asked to open, or the app it is opening.
  bool concerns(std::optional<int64_t> pendingWindowId, const std::optional<std::string>& openingBundleId) const;

  friend bool operator==(const OpenFailure&, const OpenFailure&) = default;
};

}  // namespace tethra
