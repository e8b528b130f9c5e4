#pragma once
// The screens as windows see them (the system's screen objects), shared by every host window: frames in
// the window system's coordinates (origin at the bottom left of the primary screen, y upwards), the
// part of each that windows may use, the area a camera housing takes at the top, each screen's name
// and display number, and the notice that the screen parameters changed. The primary screen is
// listed first.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/Geometry.h"

namespace platform {

struct Screen {
  Rect frame;                                // bottom-left coordinates
  Rect visibleFrame;                         // the frame less the menu bar and the Dock, same coordinates
  double topInset = 0;                       // the top safe-area inset: the camera housing's height
  std::optional<Rect> auxiliaryTopLeftArea;  // the menu-bar areas either side of the housing
  std::optional<Rect> auxiliaryTopRightArea;
  std::string localizedName;
  std::optional<DisplayID> number;  // the display id; absent when the screen's description has none
  bool builtIn = false;
  bool asleep = false;
  friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // In the system's order, the primary screen first.
  virtual std::vector<Screen> screens() = 0;
  virtual DisplayID mainDisplay() = 0;
  // The screen-parameters-changed notice; the observer stays for the life of the platform.
  virtual void observeScreenParameters(std::function<void()> onChange) = 0;
};

// A camera housing at the top centre of one display.
struct SceneNotch {
  std::optional<DisplayID> display;  // absent: the first built-in display
  double width = 180;
  double height = 32;
};

// The screens of `displays`' online displays that mirror no other (a sleeping one included): global
// top-left bounds and visible areas turned into bottom-left frames by the primary display's height, names
// "Display <id>" unless `names` gives one (a virtual display made by the host carries its own), and
// the notch on its display when it fits there.
std::shared_ptr<Screens> makeScreens(std::shared_ptr<Displays> displays, std::optional<SceneNotch> notch = SceneNotch{},
                                     std::function<std::optional<std::string>(DisplayID)> names = nullptr);

}  // namespace platform
