#pragma once
// The displays of an X11 desktop: RandR monitors, their outputs' modes, the
// work area the window manager leaves free. There is no parking display here:
// a virtual display is absent, as on a Mac without the private facility.
// Internal to platform/x11.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Displays.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

struct XMonitor {
  DisplayID id = 0;
  std::string name;  // the output's name ("eDP-1", "screen")
  Rect bounds;       // root coordinates
  bool primary = false;
  uint32_t output = 0;  // its first output, 0 for none
  uint32_t widthMM = 0, heightMM = 0;
};

// Whether an output of that name is a laptop's own panel.
bool builtinOutputName(const std::string& name);

class X11Displays : public Displays {
 public:
  explicit X11Displays(std::shared_ptr<X11Connection> x);

  std::vector<XMonitor> monitors();

  std::optional<std::vector<DisplayID>> onlineDisplays() override;
  std::optional<std::vector<DisplayID>> activeDisplays() override;
  DisplayID mainDisplay() override;
  Rect bounds(DisplayID id) override;
  uint32_t vendorNumber(DisplayID) override { return 0; }
  uint32_t modelNumber(DisplayID) override { return 0; }
  uint32_t serialNumber(DisplayID) override { return 0; }
  bool isBuiltin(DisplayID id) override;
  bool isAsleep(DisplayID) override { return false; }
  Rect visibleArea(DisplayID id) override;
  DisplayID mirrorsDisplay(DisplayID) override { return kCGNullDirectDisplay; }
  std::vector<DisplayMode> copyAllDisplayModes(DisplayID id, bool includeDuplicateLowResolution) override;
  std::optional<DisplayMode> copyDisplayMode(DisplayID id) override;
  CGError setDisplayMode(DisplayID, const DisplayMode&) override { return CGError::cannotComplete; }
  std::optional<ConfigRef> beginConfiguration() override { return std::nullopt; }
  CGError configureMirror(ConfigRef, DisplayID, DisplayID) override { return CGError::cannotComplete; }
  CGError completeConfiguration(ConfigRef, ConfigureOption) override { return CGError::cannotComplete; }
  CGError cancelConfiguration(ConfigRef) override { return CGError::success; }
  std::shared_ptr<VirtualDisplay> createVirtualDisplay(const VirtualDisplayDescriptor&) override { return nullptr; }
  bool declareUserActivity(const std::string& assertionName) override;
  void observeScreenParameters(std::function<void()> onChange) override;

 private:
  std::optional<XMonitor> monitor(DisplayID id);
  std::shared_ptr<X11Connection> x_;
  // Shared with the connection's listener, which may outlive this object.
  struct Observers {
    std::mutex mutex;
    std::vector<std::function<void()>> list;
  };
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace platform::x11
