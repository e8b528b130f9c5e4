#include "TethraKit/KitResources.h"

#include <mutex>
#include <string>

namespace tethra::KitResources {

namespace {

std::mutex& bundleMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::filesystem::path>& chosenBundle() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

}  // namespace

std::filesystem::path bundle() {
  std::lock_guard lock(bundleMutex());
  if (chosenBundle()) return *chosenBundle();
  return TETHRAKIT_RESOURCE_DIR;
}

void useBundle(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(bundleMutex());
  chosenBundle() = std::move(folder);
}

std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) {
  auto path = bundle() / (std::string(name) + "." + std::string(extension));
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> inApplication(const std::filesystem::path& appPackage) {
  for (auto candidate : {appPackage / "Contents" / "Resources" / bundleName, appPackage / bundleName}) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tethra::KitResources
