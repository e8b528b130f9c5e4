#include "platform/linux/MainBundle.h"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> bundleFolderOf(const std::filesystem::path& executable) {
  auto macos = executable.parent_path();
  auto contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  auto bundle = contents.parent_path();
  if (bundle.empty()) return std::nullopt;
  return bundle;
}

std::optional<std::filesystem::path> mainBundleFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return bundleFolderOf(self);
}

}  // namespace platform
