#pragma once
// Display services: the online and active displays, their bounds and modes,
// the main display, sleep, mirroring transactions, virtual displays made by the
// host, and the notice that the screen configuration changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace platform {

using DisplayID = uint32_t;
inline constexpr DisplayID kCGNullDirectDisplay = 0;

// Display-service error codes (CGError).
enum class CGError : int32_t {
  success = 0,
  failure = 1000,
  illegalArgument = 1001,
  invalidConnection = 1002,
  invalidContext = 1003,
  cannotComplete = 1004,
  notImplemented = 1006,
  rangeCheck = 1007,
  typeCheck = 1008,
  invalidOperation = 1010,
  noneAvailable = 1011,
};

// The I/O flag bit that marks a display's native mode.
inline constexpr uint32_t kDisplayModeNativeFlag = 1u << 25;

struct DisplayMode {
  int32_t modeId = 0;  // unique per display
  int64_t width = 0;   // points
  int64_t height = 0;  // points
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  double refreshRate = 0;
  uint32_t ioFlags = 0;
  bool isNative() const { return (ioFlags & kDisplayModeNativeFlag) != 0; }
  bool isHiDPI() const { return pixelWidth > width; }
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// How long a configuration lasts (CGConfigureOption).
enum class ConfigureOption : uint32_t { forAppOnly = 0, forSession = 1, permanently = 2 };

// What the host hands the private virtual-display facility.
struct VirtualDisplayDescriptor {
  std::string name;
  uint32_t maxPixelsWide = 0;
  uint32_t maxPixelsHigh = 0;
  Size sizeInMillimeters;
  uint32_t vendorID = 0;
  uint32_t productID = 0;
  uint32_t serialNum = 0;
};
struct VirtualDisplayModeSpec {
  uint32_t width = 0;  // pixels
  uint32_t height = 0;
  double refreshRate = 60;
};
struct VirtualDisplaySettings {
  bool hiDPI = false;
  std::vector<VirtualDisplayModeSpec> modes;
};

// A virtual display: it exists while this object lives and until destroy().
class VirtualDisplay {
 public:
  virtual ~VirtualDisplay() = default;
  virtual DisplayID displayID() const = 0;
  // Applies modes; false when the system refuses them (size or refresh rate).
  virtual bool applySettings(const VirtualDisplaySettings& settings) = 0;
  virtual void destroy() = 0;
};

class Displays {
 public:
  virtual ~Displays() = default;

  // Nothing on error. The order is the system's.
  virtual std::optional<std::vector<DisplayID>> onlineDisplays() = 0;
  virtual std::optional<std::vector<DisplayID>> activeDisplays() = 0;
  virtual DisplayID mainDisplay() = 0;
  // Global bounds in points; a zero rectangle for a display that is unknown or
  // not registered yet.
  virtual Rect bounds(DisplayID id) = 0;
  virtual uint32_t vendorNumber(DisplayID id) = 0;
  virtual uint32_t modelNumber(DisplayID id) = 0;
  virtual uint32_t serialNumber(DisplayID id) = 0;
  virtual bool isBuiltin(DisplayID id) = 0;
  virtual bool isAsleep(DisplayID id) = 0;
  // The part of the display that windows may use: its bounds without the menu
  // bar and the Dock (the screen's visible frame), in the same coordinates.
  virtual Rect visibleArea(DisplayID id) = 0;
  // The display mirrored by `id`, or kCGNullDirectDisplay.
  virtual DisplayID mirrorsDisplay(DisplayID id) = 0;

  virtual std::vector<DisplayMode> copyAllDisplayModes(DisplayID id, bool includeDuplicateLowResolution) = 0;
  virtual std::optional<DisplayMode> copyDisplayMode(DisplayID id) = 0;
  virtual CGError setDisplayMode(DisplayID id, const DisplayMode& mode) = 0;

  // Display-configuration transactions (mirroring).
  using ConfigRef = uint64_t;
  virtual std::optional<ConfigRef> beginConfiguration() = 0;
  // `display` becomes a mirror of `master`; master kCGNullDirectDisplay ends it.
  virtual CGError configureMirror(ConfigRef config, DisplayID display, DisplayID master) = 0;
  virtual CGError completeConfiguration(ConfigRef config, ConfigureOption option) = 0;
  virtual CGError cancelConfiguration(ConfigRef config) = 0;

  // The private virtual-display facility; nothing when it is missing or the
  // descriptor is refused.
  virtual std::shared_ptr<VirtualDisplay> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) = 0;

  // Declares local user activity, which wakes sleeping displays. False on failure.
  virtual bool declareUserActivity(const std::string& assertionName) = 0;

  // The screen-parameters-changed notice; the observer stays for the life of the platform.
  virtual void observeScreenParameters(std::function<void()> onChange) = 0;
};

}  // namespace platform
