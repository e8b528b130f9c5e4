#include "TethraKit/Desk/DeskSnapshot.h"

#include <cstdint>
#include <cstring>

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

// The array when every element is an object; otherwise none.
const boost::json::array* objectsIn(const boost::json::value* v) {
  if (!v || !v->is_array()) return nullptr;
  for (const auto& e : v->get_array())
    if (!e.is_object()) return nullptr;
  return &v->get_array();
}

const boost::json::string* textIn(const boost::json::value* v) { return v && v->is_string() ? &v->get_string() : nullptr; }

std::optional<DeskItem> readItem(const boost::json::object& o, DeskPictureDecoder& pictures, int depth) {
  // One walk over the fields, not a search for each: a desk holds hundreds of items.
  const boost::json::value *name = nullptr, *path = nullptr, *kindText = nullptr, *category = nullptr,
                           *cloud = nullptr, *icon = nullptr, *thumbnail = nullptr, *app = nullptr,
                           *children = nullptr, *modified = nullptr;
  for (const auto& field : o) {
    const std::string_view key = field.key();
    const boost::json::value* v = &field.value();
    if (key == "name") name = v;
    else if (key == "path") path = v;
    else if (key == "kind") kindText = v;
    else if (key == "icon") icon = v;
    else if (key == "modified") modified = v;
    else if (key == "category") category = v;
    else if (key == "cloud") cloud = v;
    else if (key == "thumbnail") thumbnail = v;
    else if (key == "app") app = v;
    else if (key == "items") children = v;
  }
  const auto* nameText = textIn(name);
  const auto* pathText = textIn(path);
  const auto* kindWord = textIn(kindText);
  if (!nameText || nameText->empty() || !pathText || !kindWord) return std::nullopt;
  auto kind = DeskItem::kindFromWire(*kindWord);
  if (!kind) return std::nullopt;
  DeskItem item;
  item.name = std::string(*nameText);
  item.path = std::string(*pathText);
  item.kind = *kind;
  if (const auto* c = textIn(category)) item.category = std::string(*c);
  item.cloud = cloud && cloud->is_bool() && cloud->get_bool();
  item.icon = pictures.picture(icon);
  item.thumbnail = pictures.picture(thumbnail);
  if (const auto* a = textIn(app)) item.app = std::string(*a);
  if (depth < DeskItem::maxDepth)
    if (const auto* list = objectsIn(children))
      for (const auto& v : *list)
        if (auto child = readItem(v.get_object(), pictures, depth + 1)) item.items.push_back(std::move(*child));
  item.modified = FindWireDate::parse(modified);
  return item;
}

}  // namespace desk_snapshot_detail

std::size_t DeskPictureDecoder::TextHash::operator()(std::string_view text) const {
  constexpr std::size_t sample = 32;
  if (text.size() <= 4 * sample) return std::hash<std::string_view>{}(text);
  // The end of the text, and two runs inside it, differ between pictures where
  // the start does not; their words are mixed in, each with a multiply.
  uint64_t h = uint64_t(text.size()) * 0x9E3779B97F4A7C15u;
  for (std::size_t at : {text.size() / 3, text.size() * 2 / 3, text.size() - sample})
    for (std::size_t i = 0; i < sample; i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, text.data() + at + i, sizeof word);
      h = (h ^ word) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 32;
    }
  return std::size_t(h);
}

KitImage DeskPictureDecoder::picture(const boost::json::object& o, std::string_view key) {
  return picture(o.if_contains(key));
}

KitImage DeskPictureDecoder::picture(const boost::json::value* v) {
  if (!v || !v->is_string()) return nullptr;
  const std::string_view text = v->get_string();
  // One hash of the text: a miss takes its place at once and gives it up if the text is no picture.
  const auto [at, added] = decoded.try_emplace(text);
  if (!added) return at->second;
  auto bytes = corvane::Base64::decode(text);
  KitImage image = bytes ? ImageCodec::standard().decode(*bytes) : nullptr;
  if (image) at->second = image;
  else decoded.erase(at);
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
