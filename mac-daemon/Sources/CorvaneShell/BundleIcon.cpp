#include "CorvaneShell/BundleIcon.h"

#include <QCoreApplication>

#include <map>

namespace corvane::BundleIcon {

namespace {
struct IconCache {
  std::map<std::string, QImage> images;
  std::optional<std::filesystem::path> folder;
};
IconCache& iconCache() {
  static IconCache cache;
  return cache;
}

std::optional<QImage> cachedOrRead(const std::string& key, const std::string& file) {
  auto& cache = iconCache();
  if (auto it = cache.images.find(key); it != cache.images.end()) return it->second;
  const auto path = resources() / file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  QImage image(QString::fromStdString(path.string()));
  if (image.isNull()) return std::nullopt;
  cache.images.emplace(key, image);
  return image;
}
}  // namespace

std::filesystem::path resources() {
  if (iconCache().folder) return *iconCache().folder;
  const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
  return program.parent_path() / "Resources";
}

void useResources(std::optional<std::filesystem::path> folder) {
  iconCache().folder = std::move(folder);
  iconCache().images.clear();
}

std::optional<QImage> logo() { return cachedOrRead("logo", std::string(logoResource) + ".png"); }

std::optional<QImage> icns(const std::string& name) { return cachedOrRead(name, name + ".icns"); }

std::optional<QImage> appIcon() { return icns(appIconResource); }

}  // namespace corvane::BundleIcon
