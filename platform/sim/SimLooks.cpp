// The stand-in Mac's looks and surroundings: the light or dark appearance in
// the global defaults with its distributed notice, Spaces, the wallpaper
// window of each display, the installed bundles by folder, and the machine
// its firmware describes.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sim/SimModel.h"

namespace platform::sim {

struct SimMac::Looks {
  mutable std::mutex mutex;
  std::optional<MachineFacts> machine;
  SystemVersion systemVersion = SimMac::defaultSystemVersion;
};

std::shared_ptr<SimMac::Looks> SimMac::makeLooks() { return std::make_shared<Looks>(); }

namespace sim_looks {

std::string lowered(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace sim_looks

bool SimMac::isDarkAppearance() { return globalDefaults_->text(kInterfaceStyleKey) == std::optional<std::string>("Dark"); }

void SimMac::setDarkAppearance(bool dark) {
  if (dark)
    globalDefaults_->set(kInterfaceStyleKey, StoredValue(std::string("Dark")));
  else
    globalDefaults_->remove(kInterfaceStyleKey);
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->note("appearance", {{"dark", dark}});
    s_->notifyLocked(kInterfaceThemeChangedNotification, after);
  }
  postAll(s_->ctx, std::move(after));
}

bool SimMac::setWindowTitle(WindowNumber window, const std::string& title) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    SimWindow* w = s_->window(window);
    if (!w) return false;
    w->title = title;
    s_->changed();
    s_->note("window.title", {{"window", window}, {"title", title}});
    s_->kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return true;
}

void SimMac::switchSpace() {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    s_->note("space", {});
    for (auto& fn : s_->spaceObservers) after.push_back(fn);
  }
  postAll(s_->ctx, std::move(after));
}

std::optional<WindowNumber> SimMac::setWallpaper(DisplayID id, uint32_t rgb) {
  std::vector<std::function<void()>> after;
  std::optional<WindowNumber> number;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    SimDisplay* d = s.display(id);
    if (!d) return std::nullopt;
    const Rect area = s.displayBounds(*d);
    const std::string title = "Wallpaper-" + std::to_string(id);
    SimWindow* found = nullptr;
    for (auto& w : s.windows)
      if (w.layer < WindowLayer::desktopIcon && w.bounds == area &&
          sim_looks::lowered(w.title).find("wallpaper") != std::string::npos)
        found = &w;
    if (!found) {
      Pid dock = 0;
      for (auto& r : s.running)
        if (r.info.bundleIdentifier == std::optional<std::string>("com.apple.dock")) dock = r.info.processIdentifier;
      SimWindow w;
      w.pid = dock;
      w.title = title;
      w.bounds = area;
      w.layer = WindowLayer::desktop;
      w.desktopElement = true;
      w.titleBar = false;
      w.color = rgb;
      found = &s.addWindow(std::move(w));
    }
    found->color = rgb;
    number = found->number;
    s.changed();
    s.note("wallpaper", {{"display", id}, {"window", *number}, {"color", rgb}});
    s.kickStreamsLocked(after);
  }
  postAll(s_->ctx, std::move(after));
  return number;
}

void SimMac::setMachine(MachineFacts facts) {
  std::lock_guard l(looks_->mutex);
  looks_->machine = std::move(facts);
}

SystemVersion SimMac::systemVersion() const {
  std::lock_guard l(looks_->mutex);
  return looks_->systemVersion;
}

void SimMac::setSystemVersion(SystemVersion version) {
  std::lock_guard l(looks_->mutex);
  looks_->systemVersion = version;
}

std::optional<std::string> SimMac::writeFirmware(const std::string& folder) const {
  std::optional<MachineFacts> machine;
  {
    std::lock_guard l(looks_->mutex);
    machine = looks_->machine;
  }
  if (!machine) return std::nullopt;
  namespace fs = std::filesystem;
  const fs::path root(folder);
  auto put = [&](const fs::path& relative, const std::optional<std::string>& text) {
    std::error_code ec;
    fs::remove(root / relative, ec);
    if (!text) return;
    fs::create_directories((root / relative).parent_path(), ec);
    std::ofstream(root / relative, std::ios::binary) << *text << '\n';
  };
  put("sys/class/dmi/id/product_name", machine->modelIdentifier);
  put("sys/class/dmi/id/product_family", machine->machineName);
  put("sys/firmware/devicetree/base/model", machine->productName);
  put("sys/class/dmi/id/product_uuid", machine->platformUUID);
  return folder;
}

const std::vector<std::string>& SimMac::homeFolders() {
  static const std::vector<std::string> names{"Desktop", "Documents", "Downloads", "Movies",
                                              "Music",   "Pictures",  "Public"};
  return names;
}

std::optional<std::string> SimMac::makeHomeFolders(const std::string& home) {
  namespace fs = std::filesystem;
  for (const auto& name : homeFolders()) {
    std::error_code ec;
    const auto folder = fs::path(home) / name;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) return "cannot make " + folder.string() + " (" + ec.message() + ")";
  }
  return std::nullopt;
}

std::vector<std::string> SimMac::applicationFolders() {
  std::vector<std::string> out;
  if (const char* home = std::getenv("HOME"); home && *home) out.push_back(std::string(home) + "/Applications");
  out.push_back("/Applications");
  out.push_back("/System/Applications");
  return out;
}

std::optional<std::vector<std::string>> SimMac::folderEntries(const std::string& folder) {
  const std::string wanted = sim_looks::withoutTrailingSlash(folder);
  std::lock_guard l(s_->mutex);
  std::vector<std::string> names;
  bool any = false;
  for (const auto& a : s_->apps) {
    const std::filesystem::path p(sim_looks::withoutTrailingSlash(a.installed.path));
    if (p.parent_path().string() != wanted) continue;
    any = true;
    names.push_back(p.filename().string());
  }
  // A folder that holds no bundle reads as empty when it is one of the known
  // application folders, and as missing otherwise.
  if (!any && wanted != "/Applications" && wanted != "/System/Applications" &&
      wanted != "/System/Applications/Utilities" && !wanted.ends_with("/Applications"))
    return std::nullopt;
  return names;
}

std::optional<BundleInfo> SimMac::bundleInfo(const std::string& path) {
  std::lock_guard l(s_->mutex);
  SimApp* app = s_->installedAt(sim_looks::withoutTrailingSlash(path));
  if (!app) return std::nullopt;
  BundleInfo out;
  if (!app->installed.bundleIdentifier.empty()) out.identifier = app->installed.bundleIdentifier;
  out.info = app->info;
  out.localizedInfo = app->localizedInfo;
  return out;
}

void SimMac::observeWillLaunch(std::function<void(const RunningApplication&)> fn) {
  std::lock_guard l(s_->mutex);
  s_->willLaunchObservers.push_back(std::move(fn));
}

void SimMac::observeActiveSpaceChange(std::function<void()> fn) {
  std::lock_guard l(s_->mutex);
  s_->spaceObservers.push_back(std::move(fn));
}

}  // namespace platform::sim
