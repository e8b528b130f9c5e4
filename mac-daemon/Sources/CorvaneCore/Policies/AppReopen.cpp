#include "CorvaneCore/Policies/AppReopen.h"

namespace corvane {

std::string_view AppReopen::extension(std::string_view path) {
  // A bundle path may end in a slash; the last component is the one before it.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = last.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

bool AppReopen::allowed(std::optional<std::string_view> bundlePath, bool systemProcess) {
  if (systemProcess || !bundlePath) return false;
  return extension(*bundlePath) == appExtension;
}

bool AppReopen::isSystemBundle(std::optional<std::string_view> bundlePath) {
  if (!bundlePath || !bundlePath->starts_with(systemPrefix)) return false;
  return extension(*bundlePath) != appExtension;
}

}  // namespace corvane
