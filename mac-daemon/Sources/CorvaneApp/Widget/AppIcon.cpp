#include "CorvaneApp/Widget/AppIcon.h"

#include "platform/Workspace.h"

namespace corvane {

std::shared_ptr<const platform::PixelBuffer> AppIcon::image(const std::string& app) {
  if (auto it = cache_.find(app); it != cache_.end()) return it->second;
  if (!workspace_) return nullptr;
  for (const auto& running : workspace_->runningApplications()) {
    if (running.localizedName != app) continue;
    auto icon = workspace_->appIcon(running.processIdentifier, side);
    if (!icon) return nullptr;
    auto kept = std::make_shared<const platform::PixelBuffer>(std::move(*icon));
    cache_.emplace(app, kept);
    return kept;
  }
  return nullptr;
}

}  // namespace corvane
