#pragma once
// The window server's window list (CGWindowListCopyWindowInfo). Each record is
// the server's dictionary for one window; readers take only the keys they need
// and treat a value of the wrong type as missing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyValue.h"

namespace platform {

using WindowNumber = uint32_t;  // the window server's window number
using Pid = int32_t;            // a process id

// Keys of a window record.
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kCGWindowLayer = "kCGWindowLayer";
inline constexpr const char* kCGWindowName = "kCGWindowName";
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";
inline constexpr const char* kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kCGWindowIsOnscreen = "kCGWindowIsOnscreen";

// List options; they combine as bits.
enum WindowListOption : uint32_t {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = 1,
  kCGWindowListOptionOnScreenAboveWindow = 2,
  kCGWindowListOptionOnScreenBelowWindow = 4,
  kCGWindowListOptionIncludingWindow = 8,
  kCGWindowListExcludeDesktopElements = 16,
};
inline constexpr WindowNumber kCGNullWindowID = 0;

// Window levels the Parts name.
namespace WindowLayer {
// The desktop picture's level and the desktop icons' level above it.
inline constexpr int64_t desktop = -2147483624;
inline constexpr int64_t desktopIcon = -2147483603;
inline constexpr int64_t normal = 0;
inline constexpr int64_t floating = 3;
inline constexpr int64_t modalPanel = 8;
inline constexpr int64_t dock = 20;
inline constexpr int64_t mainMenu = 24;
inline constexpr int64_t statusBar = 25;
inline constexpr int64_t popUpMenu = 101;
inline constexpr int64_t screenSaver = 1000;
}  // namespace WindowLayer

// One window record: a dictionary with typed readers.
struct WindowRecord {
  PropertyDictionary values;

  const PropertyValue& operator[](const std::string& key) const {
    static const PropertyValue absent;
    auto it = values.find(key);
    return it == values.end() ? absent : it->second;
  }
  std::optional<int64_t> number() const { return integerValue((*this)[kCGWindowNumber]); }
  std::optional<int64_t> ownerPid() const { return integerValue((*this)[kCGWindowOwnerPID]); }
  std::optional<std::string> ownerName() const { return textValue((*this)[kCGWindowOwnerName]); }
  std::optional<int64_t> layer() const { return integerValue((*this)[kCGWindowLayer]); }
  std::optional<std::string> name() const { return textValue((*this)[kCGWindowName]); }
  std::optional<NumberDictionary> boundsDictionary() const { return dictionaryValue((*this)[kCGWindowBounds]); }
  std::optional<Rect> bounds() const { return rectValue((*this)[kCGWindowBounds]); }
  std::optional<double> alpha() const { return realValue((*this)[kCGWindowAlpha]); }
  std::optional<bool> isOnscreen() const { return flagValue((*this)[kCGWindowIsOnscreen]); }
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // The list for `options` (WindowListOption bits) relative to `relativeTo`:
  // on-screen only gives the on-screen windows front to back; all gives every
  // window; including-window with a window number gives that one window.
  // Nothing when the list cannot be read.
  virtual std::optional<std::vector<WindowRecord>> copyWindowInfo(uint32_t options, WindowNumber relativeTo) = 0;
};

}  // namespace platform
