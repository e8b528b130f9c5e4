#pragma once
// The workspace of an X11 desktop: running applications are the processes
// that own managed windows, installed ones the XDG desktop entries; launching
// goes through `gio launch`, run by the process runner (never a shell), and
// activation raises the app's front window. Internal to platform/x11.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Workspace.h"
#include "platform/x11/X11Windows.h"

namespace platform {
class ProcessRunner;
}

namespace platform::x11 {

// One XDG desktop entry of an application.
struct DesktopEntry {
  std::string id;    // the file's name without ".desktop"
  std::string path;  // the file
  std::string name;
  std::string exec;
  std::string icon;
  std::string wmClass;  // StartupWMClass
  std::vector<std::string> mimeTypes;
};
// Nothing for an entry that is not a shown application.
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file);
// The folders holding desktop entries, most personal first ($XDG_DATA_HOME, $XDG_DATA_DIRS).
std::vector<std::filesystem::path> desktopEntryFolders();

// The desktop entries of every folder, a personal entry hiding the system's
// of the same file name; read again once they are a few seconds old.
std::vector<DesktopEntry> desktopEntries();
// The desktop entry of the app running as `pid` whose windows are of class
// `wmClass`: by the entry's StartupWMClass, its file name, or the program
// its Exec line starts.
std::optional<DesktopEntry> entryOfApp(Pid pid, const std::string& wmClass);
// The name a user knows a window's owner by: its process's short name,
// unless that is cut short or names an interpreter or a wrapper ("python3",
// "soffice.bin"): then the app's desktop entry's name, else the program's
// file name, else the window's class.
std::string ownerName(Pid pid, const std::string& wmClass);
// The icon file (PNG, SVG or XPM) of an entry's Icon value (a path, or a name
// looked up in the hicolor theme and the pixmaps folder), nearest at or above
// `side` pixels, else a scalable one.
std::optional<std::filesystem::path> iconFile(const std::string& icon, int side);
// An icon file (PNG, SVG or XPM) drawn side × side in BGRA (centred, its shape kept); nothing
// when it cannot be read.
std::optional<PixelBuffer> readIcon(const std::filesystem::path& file, int side);

class X11Workspace : public Workspace {
 public:
  X11Workspace(std::shared_ptr<X11Windows> windows, std::shared_ptr<ProcessRunner> processes);

  std::vector<InstalledApplication> installedApplications() override;
  std::optional<std::string> bundleIdentifier(const std::string& appPath) override;
  std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
  std::optional<std::string> urlForApplicationToOpen(const std::string& filePath) override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(Pid pid) override;
  std::optional<RunningApplication> frontmostApplication() override;
  void openApplication(const std::string& appPath, OpenConfiguration config,
                       Completion<RunningApplication> done) override;
  void open(const std::vector<std::string>& filePaths, const std::string& appPath, OpenConfiguration config,
            Completion<RunningApplication> done) override;
  bool openURL(const std::string& url) override;
  bool activate(Pid pid) override;
  bool terminate(Pid pid) override;
  bool forceTerminate(Pid pid) override;
  bool hide(Pid pid) override;
  // An app's icon from its desktop entry; a desktop entry's own for an entry's path.
  std::optional<PixelBuffer> appIcon(Pid pid, int side) override;
  std::optional<PixelBuffer> fileIcon(const std::string& path, int side) override;
  // The desktop's apps stand in the local application folder as bundles, one
  // "<entry id>.app" for each desktop entry, so that the installed apps the
  // engine reads from there are the desktop's.
  std::optional<std::vector<std::string>> folderEntries(const std::string& folder) override;
  std::optional<BundleInfo> bundleInfo(const std::string& path) override;
  std::optional<UbiquitousItemStatus> ubiquitousItemStatus(const std::string&) override { return std::nullopt; }
  std::optional<PlatformError> startDownloadingUbiquitousItem(const std::string&) override {
    return PlatformError{"NSCocoaErrorDomain", 4, "There is no iCloud on this desktop."};
  }
  void observeLaunch(std::function<void(const RunningApplication&)> fn) override;
  void observeTerminate(std::function<void(const RunningApplication&)> fn) override;
  void observeActivate(std::function<void(const RunningApplication&)> fn) override;
  void observeFinishedLaunching(std::function<void(const RunningApplication&)> fn) override;

  // How long a launch waits for the app's first window.
  static constexpr std::chrono::seconds launchPatience{15};

 private:
  void launch(const std::string& appPath, const std::vector<std::string>& files, Completion<RunningApplication> done);
  struct Watch;
  using Notice = std::vector<std::function<void(const RunningApplication&)>> Watch::*;
  void observe(Notice notice, std::function<void(const RunningApplication&)> fn);
  std::shared_ptr<X11Windows> windows_;
  std::shared_ptr<ProcessRunner> processes_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace platform::x11
