#include "TethraKit/Desk/DockFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/UserDefaults.h"

namespace tethra {

bool DockFolderPreference::shows(const platform::UserDefaults& defaults) {
  if (!defaults.object(key)) return defaultValue;
  return defaults.boolReading(key);
}

std::string DockFolderPreference::path(const platform::UserDefaults& defaults) {
  auto text = defaults.text(pathKey);
  if (text && !text->empty()) return std::move(*text);
  return std::string(defaultPath);
}

std::string DockFolderPreference::title(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "~") return "Home";
  if (path == "/") return "Macintosh HD";
  // The last component, further trailing slashes ignored.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

DockFolderStack::DockFolderStack(const FindPage& page, int64_t capacity)
    : path(page.path), name(page.name), iconKey(page.iconKey) {
  const auto take = std::min<std::size_t>(static_cast<std::size_t>(std::clamp<int64_t>(capacity, 0, limit)),
                                          page.items.size());
  items.assign(page.items.begin(), page.items.begin() + static_cast<std::ptrdiff_t>(take));
  more = std::max<int64_t>(page.total - static_cast<int64_t>(items.size()), 0);
}

std::string DockFolderStack::headerTitle() const {
  if (more < 1) return "Open in Finder";
  return std::to_string(more) + " More in Finder";
}

std::vector<std::string> DockFolderStack::thumbnailPaths() const {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (item.hasThumbnail) out.push_back(item.path);
  return out;
}

int64_t DockFolderStack::capacity(double room, double step) {
  if (!(step > 0)) return 0;
  const double quotient = std::trunc(room / step);
  if (std::isnan(quotient)) return 0;
  // Past the integer range the header's slot no longer matters: the fan is full.
  if (quotient >= static_cast<double>(std::numeric_limits<int64_t>::max())) return limit;
  if (quotient <= static_cast<double>(std::numeric_limits<int64_t>::min())) return 0;
  return std::clamp<int64_t>(static_cast<int64_t>(quotient) - headerSlots, 0, limit);
}

boost::json::object DockFolderStack::request(const std::string& id, const std::string& path) {
  return {{"type", "folder"}, {"id", id},    {"path", path},   {"sort", "added"},
          {"ascending", false}, {"page", 0}, {"watch", false}};
}

DockFolderFailure DockFolderFailure::fromText(std::string text) {
  if (text.starts_with("no such folder") || text.starts_with("not a folder")) return missing();
  return other(std::move(text));
}

DockFolderFailure DockFolderFailure::from(const FindError& error) { return fromText(error.text()); }

}  // namespace tethra
