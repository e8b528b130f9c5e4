#pragma once
// The displays of an X11 desktop: RandR monitors, their outputs' modes, the
// work area the window manager leaves free. A virtual display is a RandR
// monitor of ours over a part of the screen no output shows (the screen is
// grown for it where the server lets it grow); where there is no such room
// it is absent, as on a Mac without the private facility.
// Internal to platform/x11.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Displays.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

struct XMonitor {
  DisplayID id = 0;  // its first output's number, else its name atom marked with nameBit
  std::string name;  // the output's name ("eDP-1", "screen")
  Rect bounds;       // root coordinates
  bool primary = false;
  uint32_t output = 0;  // its first output, 0 for none
  uint32_t widthMM = 0, heightMM = 0;
};

// Whether an output of that name is a laptop's own panel.
bool builtinOutputName(const std::string& name);

// Outputs are X resources (below 2^29); a monitor without an output goes by
// its name atom with this bit set, so the two never meet.
inline constexpr DisplayID nameBit = 0x40000000;

// Where a virtual display of `width` × `height` pixels goes: beside the
// monitors (`used`, their bounding box) to the right or below, inside a
// screen of `screen`; nothing when it does not fit there.
std::optional<Rect> spareArea(const Rect& used, const Size& screen, double width, double height);
// The screen size, at most `largest`, that makes room for `width` × `height`
// beside `used` in a screen of `screen`, the smaller of right or below;
// nothing when the screen cannot grow that far.
std::optional<Size> grownScreen(const Rect& used, const Size& screen, const Size& largest, double width, double height);

// The virtual displays' names start so: one left by a host that ended is
// taken away by the next.
inline constexpr const char* parkingNamePrefix = "VORN-";

class X11Displays : public Displays {
 public:
  explicit X11Displays(std::shared_ptr<X11Connection> x);

  std::vector<XMonitor> monitors();

  std::optional<std::vector<DisplayID>> onlineDisplays() override;
  std::optional<std::vector<DisplayID>> activeDisplays() override;
  DisplayID mainDisplay() override;
  Rect bounds(DisplayID id) override;
  uint32_t vendorNumber(DisplayID id) override;
  uint32_t modelNumber(DisplayID id) override;
  uint32_t serialNumber(DisplayID id) override;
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
  std::shared_ptr<VirtualDisplay> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) override;
  bool declareUserActivity(const std::string& assertionName) override;
  void observeScreenParameters(std::function<void()> onChange) override;

 private:
  std::optional<XMonitor> monitor(DisplayID id);
  std::shared_ptr<X11Connection> x_;
  // Shared with the connection's listener and the virtual displays, which may outlive this object.
  struct Observers {
    std::mutex mutex;
    std::vector<std::function<void()>> list;
    // The virtual displays that live, by id, as they were asked for.
    std::map<DisplayID, VirtualDisplayDescriptor> made;
  };
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
  class Parking;
};

}  // namespace platform::x11
