#include "TethraKit/Desk/DeskSnapshot.h"

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Files/FindChannel.h"

namespace tethra {

namespace desk_snapshot_detail {

// The array under `key` when every element is an object; otherwise none.
const boost::json::array* objectsAt(const boost::json::object& o, std::string_view key) {
  const auto* list = hm::arrayAt(o, key);
  if (!list) return nullptr;
  for (const auto& v : *list)
    if (!v.is_object()) return nullptr;
  return list;
}

std::optional<DeskItem> readItem(const boost::json::object& o, DeskPictureDecoder& pictures, int depth) {
  auto name = hm::textAt(o, "name");
  auto path = hm::textAt(o, "path");
  auto kindText = hm::textAt(o, "kind");
  if (!name || name->empty() || !path || !kindText) return std::nullopt;
  auto kind = DeskItem::kindFromWire(*kindText);
  if (!kind) return std::nullopt;
  DeskItem item;
  item.name = std::move(*name);
  item.path = std::move(*path);
  item.kind = *kind;
  item.category = hm::textAt(o, "category");
  item.cloud = hm::boolAt(o, "cloud").value_or(false);
  item.icon = pictures.picture(o, "icon");
  item.thumbnail = pictures.picture(o, "thumbnail");
  item.app = hm::textAt(o, "app");
  if (depth < DeskItem::maxDepth)
    if (const auto* children = objectsAt(o, "items"))
      for (const auto& v : *children)
        if (auto child = readItem(v.get_object(), pictures, depth + 1)) item.items.push_back(std::move(*child));
  item.modified = FindWireDate::parse(o.if_contains("modified"));
  return item;
}

}  // namespace desk_snapshot_detail

std::size_t DeskPictureDecoder::TextHash::operator()(std::string_view text) const {
  constexpr std::size_t sample = 32;
  if (text.size() <= 4 * sample) return std::hash<std::string_view>{}(text);
  // The end of the text, and two runs inside it, differ between pictures where the start does not.
  std::size_t h = std::hash<std::size_t>{}(text.size());
  for (std::size_t at : {text.size() / 3, text.size() * 2 / 3, text.size() - sample})
    h = h * 1099511628211u ^ std::hash<std::string_view>{}(text.substr(at, sample));
  return h;
}

KitImage DeskPictureDecoder::picture(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return nullptr;
  std::string_view text = v->get_string();
  if (auto it = decoded.find(text); it != decoded.end()) return it->second;
  auto bytes = corvane::Base64::decode(text);
  if (!bytes) return nullptr;
  auto image = ImageCodec::standard().decode(*bytes);
  if (image) decoded.emplace(std::string(text), image);
  return image;
}

std::optional<DeskItem::Kind> DeskItem::kindFromWire(std::string_view text) {
  if (text == "volume") return Kind::volume;
  if (text == "folder") return Kind::folder;
  if (text == "file") return Kind::file;
  if (text == "stack") return Kind::stack;
  return std::nullopt;
}

std::optional<DeskItem> DeskItem::json(const boost::json::object& o, DeskPictureDecoder& pictures) {
  return desk_snapshot_detail::readItem(o, pictures, 0);
}

AppSummary DeskItem::asOpeningApp(const std::map<std::string, DeskOpener>& openers) const {
  AppSummary summary;
  if (app)
    if (auto it = openers.find(*app); it != openers.end()) {
      summary.bundleId = *app;
      summary.name = it->second.name;
      summary.picture = it->second.icon ? it->second.icon : picture();
      return summary;
    }
  summary.bundleId = "desk:" + path;
  summary.name = name;
  summary.picture = picture();
  return summary;
}

std::optional<DeskOpener> DeskOpener::json(const boost::json::object& o, DeskPictureDecoder& pictures) {
  auto id = hm::textAt(o, "bundleId");
  auto name = hm::textAt(o, "name");
  if (!id || id->empty() || !name || name->empty()) return std::nullopt;
  return DeskOpener{std::move(*id), std::move(*name), pictures.picture(o, "icon")};
}

DeskSnapshot DeskSnapshot::json(const boost::json::object& m) {
  DeskPictureDecoder pictures;
  DeskSnapshot snapshot;
  snapshot.stacks = hm::boolAt(m, "stacks").value_or(true);
  if (const auto* items = desk_snapshot_detail::objectsAt(m, "items")) {
    snapshot.items.reserve(items->size());
    for (const auto& v : *items)
      if (auto item = DeskItem::json(v.get_object(), pictures)) snapshot.items.push_back(std::move(*item));
  }
  if (const auto* apps = desk_snapshot_detail::objectsAt(m, "apps"))
    for (const auto& v : *apps)
      if (auto opener = DeskOpener::json(v.get_object(), pictures)) snapshot.openers.try_emplace(opener->bundleId, std::move(*opener));
  return snapshot;
}

}  // namespace tethra
