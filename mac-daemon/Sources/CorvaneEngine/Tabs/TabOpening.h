#pragma once
// What the opening of a window as a tab reaches outside the tabs component:
// the video path, the geometry of parking spots, focus and activation, the
// window events and the Mac's apps. The hub fills it (Engine::buildComponents)
// and tests fill it with fakes. An unset question reads as "unknown" or "no",
// an unset action is skipped.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Limits/StreamLimits.h"
#include "CorvaneCore/Policies/ParkingSpot.h"
#include "CorvaneCore/Policies/ViewerPolicy.h"
#include "CorvaneCore/Policies/WindowKind.h"
#include "CorvaneCore/Policies/WindowPlace.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/Viewer.h"
#include "platform/Displays.h"
#include "platform/Geometry.h"

namespace corvane {

class Tab;
class VideoEncoder;
class WindowAdapter;

struct TabOpening {
  template <class T>
  using Task = boost::asio::awaitable<T>;

  // The app that owns a window, as the Mac knows it.
  struct WindowOwner {
    int64_t pid = 0;
    std::optional<std::string> bundleId;
    std::optional<std::string> name;        // the localized name
    std::optional<std::string> bundlePath;  // the bundle location
  };
  // A window's cached kind reading.
  struct Verdict {
    int64_t pid = 0;
    int64_t layer = 0;
    platform::Rect frame;
    WindowKind kind{WindowKind::tab};
  };

  // ---- Capture and video ----
  std::function<std::shared_ptr<WindowCapturer>()> makeCapturer;
  std::function<std::shared_ptr<VideoEncoder>()> makeVideo;
  std::function<void(const std::shared_ptr<Tab>&)> attachFrames;
  std::function<StreamLimits(const std::vector<ViewerId>&)> limits;
  std::function<int64_t(const std::vector<ViewerId>&)> effectiveFps;
  std::function<std::optional<int64_t>(const std::vector<ViewerId>&)> fpsCap;
  std::function<void(Tab&)> applyQuality;
  std::function<Task<void>(int64_t pid)> refreshSiblingComposites;

  // ---- Focus and activation ----
  std::function<void(ViewerId, int64_t tabId)> setFocus;
  std::function<Task<void>(int64_t tabId, bool fitting, bool bringsForward)> activate;

  // ---- Geometry ----
  // The smaller of the viewer width and twice the window width, even.
  std::function<int64_t(double windowWidth, std::optional<int64_t> viewerPixels)> captureWidth;
  std::function<WindowPlace(std::optional<ViewerId>)> windowPlace;
  std::function<Task<std::optional<ParkingSpot>>(WindowPlace)> parkingSpot;
  std::function<std::vector<int64_t>(WindowPlace)> adaptedSlots;
  std::function<std::optional<int64_t>(std::optional<ViewerId>)> scaleBase;
  std::function<double()> currentAreaWidth;
  std::function<double()> driverAreaWidth;
  std::function<std::optional<platform::DisplayID>(const Tab&)> parkingDisplayID;
  std::function<void(const WindowAdapter&, int64_t windowId, int64_t pid)> rememberAdapted;
  std::function<void(int64_t windowId)> forgetAdapted;  // forgets and saves the record
  std::function<void(bool now)> destroyVirtualDisplayIfUnused;
  // Learns the window's minimum width (it may probe it by resizing).
  std::function<Task<void>(std::shared_ptr<WindowAdapter>, WindowInfo, double asked, double landed, int64_t base)>
      noteWidthLimits;
  std::function<Task<void>(int64_t pid, platform::Size size, int64_t besides, platform::Rect at, ParkingSpot parking)>
      presizeSiblings;
  std::function<void(const std::shared_ptr<Tab>&, platform::Size area, std::optional<double> aspect,
                     std::string cause)>
      keepsWhole;
  std::function<void(const std::shared_ptr<Tab>&)> adoptLedgerZoom;
  // The app's windows kept at sibling homes.
  std::function<std::vector<int64_t>(int64_t pid)> siblingHomeWindowIds;
  // The app's floating panels the prompt watch knows, and the windows of its
  // context menu while the menu is with a device.
  std::function<std::vector<int64_t>(int64_t pid)> floatingPanelIds;
  std::function<std::vector<int64_t>(int64_t pid)> contextMenuWindowIds;

  // ---- Windows and apps ----
  std::function<std::shared_ptr<WindowAdapter>()> makeAdapter;
  std::function<std::optional<WindowOwner>(int64_t windowId)> appForWindow;
  std::function<bool(int64_t windowId)> restoreMinimizedWindow;
  std::function<bool(const WindowOwner&)> reopens;
  std::function<Task<void>(WindowOwner)> reopenApp;
  std::function<bool()> inputLive;  // unset: live
  std::function<bool()> windowInputAvailable;
  std::function<Task<void>(int64_t windowId, platform::Size size)> waitForWindow;
  std::function<void(int64_t pid)> watchWindows;
  std::function<void(int64_t windowId, int64_t pid)> watchDestruction;
  std::function<std::optional<Verdict>(int64_t windowId)> verdict;
  // The host's own process.
  std::function<std::optional<int64_t>()> hostPid;

  // ---- The assistant and the precision lab ----
  // Moves a window she opens into her working frame; the frame it then has.
  std::function<Task<std::optional<platform::Rect>>(WindowInfo)> placeAgentWindow;
  // Starts her in-place tab's capture of the window where it stands, leaving the app's other windows out.
  std::function<Task<CaptureResult<PixelSize>>(std::shared_ptr<Tab>, WindowInfo, std::vector<int64_t> excluding,
                                               int width, int fps)>
      startInPlaceComposite;
  // The tab other than the desktop's showing a window, when the viewer does not hold it.
  std::function<std::optional<int64_t>(int64_t windowId, ViewerId than)> tabOfAnother;
  // The window the viewer's precision lab shows, and closing that lab window.
  std::function<std::optional<int64_t>(ViewerId)> precisionLabWindow;
  std::function<void(ViewerId)> closePrecisionLab;
  // Records that the viewer's lab now shows in this tab.
  std::function<void(ViewerId, int64_t tabId)> notePrecisionLabTab;

  // ---- The request job ----
  std::function<ViewerPolicy::Decision(ViewerId, bool takeover)> decision;
  std::function<Task<void>(ViewerId)> takeOver;
  std::function<std::string()> activeName;
  std::function<bool()> allowsDesktop;  // unset: allowed
  std::function<void(ViewerId)> stopWindowShots;
  std::function<Task<void>(ViewerId)> ensureDisplayTab;
  // The assistant's tab showing a window, and a viewer watching it.
  std::function<std::optional<int64_t>(int64_t windowId)> agentTabShowing;
  std::function<void(int64_t tabId, ViewerId)> spectate;
  // Whether the assistant holds windows, and her release of a tab a device takes over.
  std::function<bool()> agentHolding;
  std::function<void(int64_t tabId, ViewerId takenBy)> releaseAgent;
};

}  // namespace corvane
