#include "TethraKit/Tabs/NativeAppGate.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

namespace jr = corvane::jr;

std::string_view rawValue(NativeApp a) {
  switch (a) {
    case NativeApp::find: return "find";
    case NativeApp::ridirir: return "ridirir";
    case NativeApp::terminal: return "terminal";
    case NativeApp::settings: return "settings";
    case NativeApp::connection: return "connection";
    case NativeApp::rodazi: return "rodazi";
  }
  return "find";
}

std::optional<NativeApp> nativeAppFromRaw(std::string_view raw) {
  for (auto a : allNativeApps)
    if (rawValue(a) == raw) return a;
  return std::nullopt;
}

std::string_view rawValue(GatedNative g) {
  switch (g) {
    case GatedNative::find: return "find";
    case GatedNative::terminal: return "terminal";
    case GatedNative::desktop: return "desktop";
    case GatedNative::ridirir: return "ridirir";
    case GatedNative::rodazi: return "rodazi";
  }
  return "find";
}

std::optional<GatedNative> gatedNativeFromRaw(std::string_view raw) {
  for (auto g : allGatedNatives)
    if (rawValue(g) == raw) return g;
  return std::nullopt;
}

const std::set<GatedNative> NativeAppGate::withdrawn{GatedNative::ridirir, GatedNative::rodazi};

NativeAppGate NativeAppGate::with(std::set<GatedNative> off) {
  off.insert(withdrawn.begin(), withdrawn.end());
  return NativeAppGate{std::move(off)};
}

std::optional<NativeAppGate> NativeAppGate::fromJson(const boost::json::object& message) {
  if (jr::text(message, "type") != std::optional<std::string_view>("native_apps")) return std::nullopt;
  auto names = jr::textList(message, "off");
  if (!names) return std::nullopt;
  std::set<GatedNative> off;
  for (const auto& name : *names)
    if (auto g = gatedNativeFromRaw(name)) off.insert(*g);
  return with(std::move(off));
}

std::set<GatedNative> NativeAppGate::closing(const NativeAppGate& previous) const {
  std::set<GatedNative> out;
  std::set_difference(off.begin(), off.end(), previous.off.begin(), previous.off.end(),
                      std::inserter(out, out.end()));
  return out;
}

std::optional<OpenFailure> OpenFailure::fromJson(const boost::json::object& message, int64_t serial) {
  if (jr::text(message, "type") != std::optional<std::string_view>("open_failed")) return std::nullopt;
  OpenFailure f;
  f.windowId = jr::integer(message, "windowId");
  if (auto b = jr::text(message, "bundleId")) f.bundleId = std::string(*b);
  f.reason = std::string(jr::text(message, "reason").value_or(""));
  f.serial = serial;
  return f;
}

bool OpenFailure::concerns(std::optional<int64_t> pendingWindowId,
                           const std::optional<std::string>& openingBundleId) const {
  if (!pendingWindowId) return false;
  if (windowId) return *windowId == *pendingWindowId;
  if (bundleId) return openingBundleId && *openingBundleId == *bundleId;
  return false;
}

}  // namespace tethra
