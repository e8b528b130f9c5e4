#include "CorvaneCore/Records/DeskInfo.h"

#include "CorvaneCore/IsoDate.h"

namespace corvane {

using boost::json::object;

std::string_view DeskItemInfo::rawValue(Kind k) {
  switch (k) {
    case Kind::volume: return "volume";
    case Kind::folder: return "folder";
    case Kind::file: return "file";
    case Kind::stack: return "stack";
  }
  return "file";
}

std::optional<DeskItemInfo::Kind> DeskItemInfo::kindFrom(std::string_view raw) {
  for (Kind k : {Kind::volume, Kind::folder, Kind::file, Kind::stack})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

DeskItemInfo DeskItemInfo::with(std::optional<std::string> newIcon, std::optional<std::string> newThumbnail,
                                std::optional<std::string> newApp, std::vector<DeskItemInfo> newItems) const {
  DeskItemInfo copy = *this;
  copy.icon = std::move(newIcon);
  copy.thumbnail = std::move(newThumbnail);
  copy.app = std::move(newApp);
  copy.items = std::move(newItems);
  return copy;
}

object DeskItemInfo::json() const {
  object o;
  o["name"] = name;
  o["path"] = path;
  o["kind"] = rawValue(kind);
  if (category) o["category"] = *category;
  if (cloud) o["cloud"] = true;
  if (icon) o["icon"] = *icon;
  if (thumbnail) o["thumbnail"] = *thumbnail;
  if (app) o["app"] = *app;
  if (modified) o["modified"] = IsoDate::format(*modified);
  if (!items.empty()) {
    boost::json::array children;
    children.reserve(items.size());
    for (const auto& c : items) children.emplace_back(c.json());
    o["items"] = std::move(children);
  }
  return o;
}

object DeskAppInfo::json() const {
  object o;
  o["bundleId"] = bundleId;
  o["name"] = name;
  if (icon) o["icon"] = *icon;
  return o;
}

object TrashInfo::json() const {
  object o;
  o["type"] = "trash";
  o["count"] = count;
  o["full"] = isFull();
  o["name"] = name;
  if (icon) o["icon"] = *icon;
  if (fullIcon) o["fullIcon"] = *fullIcon;
  return o;
}

}  // namespace corvane
