#pragma once
// The icons of running apps by the name they show, for the floating widget's tiles: looked up among
// the workspace's running apps in their order (the first of that name gives it), kept once found
// for the rest of the run. A name no running app shows gives nothing and keeps nothing, so a later
// call finds the app once it runs. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ScreenCapture.h"

namespace platform {
class Workspace;
}

namespace corvane {

class AppIcon {
 public:
  // Pixels a side: the widget's largest tile (50 points) at twice its size, enlarged 1.2 times.
  static constexpr int side = 120;

  explicit AppIcon(std::shared_ptr<platform::Workspace> workspace) : workspace_(std::move(workspace)) {}

  std::shared_ptr<const platform::PixelBuffer> image(const std::string& app);

 private:
  std::shared_ptr<platform::Workspace> workspace_;
  std::map<std::string, std::shared_ptr<const platform::PixelBuffer>> cache_;
};

}  // namespace corvane
