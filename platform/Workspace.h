#pragma once
// The workspace: installed and running applications, launching, reopening,
// opening documents with their default app, activation, quitting, and the
// launch, finished-launching, terminate and activate notices.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyValue.h"
#include "platform/Result.h"
#include "platform/ScreenCapture.h"
#include "platform/WindowServer.h"

namespace platform {

enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApplication {
  Pid processIdentifier = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundlePath;      // the bundle location
  std::optional<std::string> executablePath;  // the executable location
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool isFinishedLaunching = false;
  bool isTerminated = false;
  bool isActive = false;  // frontmost
  bool isHidden = false;
};

struct InstalledApplication {
  std::string bundleIdentifier;  // empty when the bundle has none
  std::string name;
  std::string path;  // the .app bundle
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  std::vector<std::string> documentExtensions;  // lower case, without the dot
};

// An iCloud item's resource values, read afresh.
enum class UbiquitousDownloadStatus { current, downloaded, notDownloaded };
struct UbiquitousItemStatus {
  bool isUbiquitous = false;
  std::optional<UbiquitousDownloadStatus> downloadingStatus;
};

// What a system type icon stands for.
struct TypeIconRequest {
  enum class Kind { folder, volume, application, document };
  Kind kind = Kind::document;
  std::string name;       // an application's identifier or name, a volume's name
  std::string extension;  // a document's preferred extension, lower case; empty when it has none
};

// What an application bundle's information dictionaries hold.
struct BundleInfo {
  std::optional<std::string> identifier;  // CFBundleIdentifier, when the bundle has one
  PropertyDictionary info;                 // the information dictionary
  // The localized one for the owner's language; none when the bundle has no localized dictionary.
  std::optional<PropertyDictionary> localizedInfo;
};

struct OpenConfiguration {
  bool activates = true;
  bool hides = false;              // the app starts hidden
  bool addsToRecentItems = true;   // the app joins the recent items
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  virtual std::vector<InstalledApplication> installedApplications() = 0;
  // The bundle identifier of the bundle at `appPath`; nothing when it has none.
  virtual std::optional<std::string> bundleIdentifier(const std::string& appPath) = 0;
  virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) = 0;
  // The default application for a file, by its extension.
  virtual std::optional<std::string> urlForApplicationToOpen(const std::string& filePath) = 0;

  // Running applications in the workspace's order; terminated ones are gone.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> runningApplication(Pid pid) = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;

  // Launches, or reopens a running app (which then opens a window when it has none).
  virtual void openApplication(const std::string& appPath, OpenConfiguration config,
                               Completion<RunningApplication> done) = 0;
  // Opens files with the application at `appPath`.
  virtual void open(const std::vector<std::string>& filePaths, const std::string& appPath,
                    OpenConfiguration config, Completion<RunningApplication> done) = 0;
  // Opens an address with its handler (a System Settings pane, say); false when nothing opens it.
  virtual bool openURL(const std::string& url) {
    (void)url;
    return false;
  }
  // Opens a file viewer (the Finder) with these items selected.
  virtual void activateFileViewerSelecting(const std::vector<std::string>& paths) { (void)paths; }
  // Brings the app forward; false when it cannot be activated.
  virtual bool activate(Pid pid) = 0;
  // Asks the app to quit; true when the request was delivered. The app may
  // refuse, or quit later: the terminate notice tells.
  virtual bool terminate(Pid pid) = 0;
  virtual bool forceTerminate(Pid pid) = 0;
  virtual bool hide(Pid pid) = 0;

  // The file manager's iCloud calls. Nothing when the values cannot be read
  // (for example, no file and no iCloud item at the path).
  virtual std::optional<UbiquitousItemStatus> ubiquitousItemStatus(const std::string& path) = 0;
  // Starts fetching an iCloud item; nothing when the download started.
  virtual std::optional<PlatformError> startDownloadingUbiquitousItem(const std::string& path) = 0;
  // The download percentage (0...100) the metadata search reports for the item
  // at this resolved path; nothing while it reports none.
  virtual std::optional<double> ubiquitousItemPercentDownloaded(const std::string& path) {
    (void)path;
    return std::nullopt;
  }

  // The system's icon for a kind of item, side × side pixels in BGRA, drawn
  // in the current appearance; nothing when the platform draws no icons.
  virtual std::optional<PixelBuffer> typeIcon(const TypeIconRequest& request, int side) {
    (void)request;
    (void)side;
    return std::nullopt;
  }
  // The icon the workspace shows for the item at `path` and for a running
  // app, side × side pixels in BGRA, drawn in the current appearance; nothing
  // when there is none (no such app, or the platform draws no icons).
  virtual std::optional<PixelBuffer> fileIcon(const std::string& path, int side) {
    (void)path;
    (void)side;
    return std::nullopt;
  }
  virtual std::optional<PixelBuffer> appIcon(Pid pid, int side) {
    (void)pid;
    (void)side;
    return std::nullopt;
  }
  // Whether the Mac shows its dark appearance.
  virtual bool isDarkAppearance() { return false; }

  // The file manager's application folders for the user, local and system
  // domains, in that order. On Linux: the home folder's "Applications",
  // "/Applications" and "/System/Applications".
  virtual std::vector<std::string> applicationFolders();
  // The names of the items directly inside a folder; nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>> folderEntries(const std::string& folder);
  // The bundle at `path` (its Contents/Info.plist on Linux); nothing when there
  // is no bundle there or it cannot be opened.
  virtual std::optional<BundleInfo> bundleInfo(const std::string& path);

  // Notices, delivered on the platform's executor.
  // An app is about to launch (before its launch notice).
  virtual void observeWillLaunch(std::function<void(const RunningApplication&)> fn) { (void)fn; }
  // The active Space (virtual desktop) changed.
  virtual void observeActiveSpaceChange(std::function<void()> fn) { (void)fn; }
  virtual void observeLaunch(std::function<void(const RunningApplication&)> fn) = 0;
  virtual void observeTerminate(std::function<void(const RunningApplication&)> fn) = 0;
  virtual void observeActivate(std::function<void(const RunningApplication&)> fn) = 0;
  // An app has finished launching (its isFinishedLaunching turned true).
  virtual void observeFinishedLaunching(std::function<void(const RunningApplication&)> fn) = 0;
};

}  // namespace platform
