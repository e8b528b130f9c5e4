#include "CorvaneCore/Transfers/FolderInfo.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "CorvaneCore/IsoDate.h"

namespace corvane {

std::string_view FolderItemInfo::raw(Kind kind) {
  switch (kind) {
    case Kind::folder: return "folder";
    case Kind::file: return "file";
    case Kind::volume: return "volume";
  }
  return "file";
}

boost::json::object FolderItemInfo::json() const {
  boost::json::object o;
  o["name"] = name;
  o["path"] = path;
  o["kind"] = raw(kind);
  o["type"] = type;
  o["kindName"] = kindName;
  if (size) o["size"] = *size;
  else o["size"] = nullptr;
  o["cloud"] = cloud;
  o["iconKey"] = iconKey;
  o["hasThumbnail"] = hasThumbnail;
  if (modified) o["modified"] = FolderPage::moment(*modified);
  if (created) o["created"] = FolderPage::moment(*created);
  if (capacity) o["capacity"] = *capacity;
  if (available) o["available"] = *available;
  return o;
}

FolderPage FolderPage::with(std::map<std::string, std::string> newIcons) const {
  FolderPage copy = *this;
  copy.icons = std::move(newIcons);
  return copy;
}

int64_t FolderPage::pagesFor(int64_t count) {
  if (count <= 0) return 1;
  return count / pageSize + (count % pageSize != 0 ? 1 : 0);
}

std::string FolderPage::moment(HostClock::WallTime t) { return IsoDate::format(t); }

boost::json::object FolderPage::json(std::string_view id) const {
  boost::json::object o;
  o["type"] = "folder";
  o["id"] = id;
  o["ok"] = true;
  o["path"] = path;
  o["name"] = name;
  if (parent) o["parent"] = *parent;
  else o["parent"] = nullptr;
  o["writable"] = writable;
  o["total"] = total;
  o["page"] = page;
  o["pages"] = pages;
  boost::json::array list;
  list.reserve(items.size());
  for (const auto& item : items) list.emplace_back(item.json());
  o["items"] = std::move(list);
  boost::json::object pictures;
  for (const auto& [key, picture] : icons) pictures[key] = picture;
  o["icons"] = std::move(pictures);
  if (iconKey) o["iconKey"] = *iconKey;
  return o;
}

}  // namespace corvane
