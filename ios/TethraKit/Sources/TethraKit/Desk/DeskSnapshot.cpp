#include "TethraKit/Desk/DeskSnapshot.h"

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace {
// A desktop nests stacks one level deep; anything deeper is not a desk the Mac writes.
constexpr int maxDepth = 8;

std::optional<DeskItem> readItem(const boost::json::object& o, int depth) {
  auto name = hm::textAt(o, "name");
  auto path = hm::textAt(o, "path");
  auto kind = hm::textAt(o, "kind");
  if (!name || !path || !kind) return std::nullopt;
  auto readKind = DeskItem::kindFrom(*kind);
  if (!readKind) return std::nullopt;
  DeskItem item;
  item.name = *name;
  item.path = *path;
  item.kind = *readKind;
  item.category = hm::textAt(o, "category");
  item.cloud = hm::boolAt(o, "cloud").value_or(false);
  item.icon = hm::textAt(o, "icon");
  item.thumbnail = hm::textAt(o, "thumbnail");
  item.app = hm::textAt(o, "app");
  if (auto when = hm::textAt(o, "modified")) item.modified = corvane::IsoDate::parse(*when);
  if (depth < maxDepth)
    if (const auto* children = hm::arrayAt(o, "items"))
      for (const auto& v : *children)
        if (v.is_object())
          if (auto child = readItem(v.get_object(), depth + 1)) item.items.push_back(std::move(*child));
  return item;
}
}  // namespace

std::optional<DeskItem> readDeskItem(const boost::json::object& o) { return readItem(o, 0); }

DeskSnapshot DeskSnapshot::fromJson(const boost::json::object& m) {
  DeskSnapshot snapshot;
  snapshot.stacks = hm::boolAt(m, "stacks").value_or(false);
  if (const auto* items = hm::arrayAt(m, "items"))
    for (const auto& v : *items)
      if (v.is_object())
        if (auto item = readDeskItem(v.get_object())) snapshot.items.push_back(std::move(*item));
  if (const auto* apps = hm::arrayAt(m, "apps"))
    for (const auto& v : *apps) {
      if (!v.is_object()) continue;
      auto id = hm::textAt(v.get_object(), "bundleId");
      auto name = hm::textAt(v.get_object(), "name");
      if (!id || !name) continue;
      snapshot.openers[*id] = DeskOpener{*id, *name, hm::textAt(v.get_object(), "icon")};
    }
  return snapshot;
}

}  // namespace tethra
