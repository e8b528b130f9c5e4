#include "CorvaneEngine/Desk/AppQuitting.h"

#include <limits>

#include "CorvaneEngine/Desk/AppListingPolicy.h"

namespace corvane {

std::vector<int64_t> SystemAppQuitter::instances(const std::string& bundleId, const std::set<int64_t>& shown) {
  std::vector<int64_t> out;
  if (!workspace_) return out;
  for (const auto& app : workspace_->runningApplications()) {
    if (app.isTerminated || app.processIdentifier <= 0 || app.bundleIdentifier != bundleId) continue;
    const int64_t pid = app.processIdentifier;
    if (quitsApp(app, shown.contains(pid))) out.push_back(pid);
  }
  return out;
}

bool SystemAppQuitter::quit(int64_t pid) {
  if (!workspace_ || pid <= 0 || pid > std::numeric_limits<int32_t>::max()) return false;
  const auto app = workspace_->runningApplication(platform::Pid(pid));
  if (!app || app->isTerminated) return false;
  return workspace_->terminate(platform::Pid(pid));
}

}  // namespace corvane
