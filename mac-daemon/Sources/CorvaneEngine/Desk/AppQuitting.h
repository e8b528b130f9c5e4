#pragma once
// Which running processes are copies of an app a device asks to quit, and the
// quit request itself. `SystemAppQuitter` reads the workspace afresh on every
// call and keeps no state.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {
class Workspace;
}  // namespace platform

namespace corvane {

class AppQuitting {
 public:
  virtual ~AppQuitting() = default;
  // The running, not terminated copies of the app, in the workspace's order:
  // ordinary apps, and accessory apps only when their process is in `shown`.
  virtual std::vector<int64_t> instances(const std::string& bundleId, const std::set<int64_t>& shown) = 0;
  // Sends the app the normal quit request (never a forced one); false when no
  // such app runs or the request was refused.
  virtual bool quit(int64_t pid) = 0;
};

class SystemAppQuitter final : public AppQuitting {
 public:
  explicit SystemAppQuitter(std::shared_ptr<platform::Workspace> workspace) : workspace_(std::move(workspace)) {}
  std::vector<int64_t> instances(const std::string& bundleId, const std::set<int64_t>& shown) override;
  bool quit(int64_t pid) override;

 private:
  std::shared_ptr<platform::Workspace> workspace_;
};

}  // namespace corvane
