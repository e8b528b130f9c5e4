#include "CorvaneEngine/Folders/FolderEntry.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "CorvaneEngine/Desk/DeskReader.h"
#include "platform/FileFacts.h"
#include "platform/UniformTypes.h"

namespace corvane {

namespace {

std::string typeDescriptionOf(std::string_view identifier) {
  const auto* t = platform::UniformTypes::withIdentifier(identifier);
  return t ? std::string(t->description) : std::string();
}

}  // namespace

std::optional<FolderEntry> FolderEntry::of(const std::filesystem::path& url, const CloudLookup& cloud) {
  // One read of the item's values serves both the desk's rules and the entry.
  const auto read = platform::FileFacts::values(url);
  const auto desk = DeskReader::entry(url, read, false, cloud);
  if (!desk) return std::nullopt;
  const auto values = read.value_or(platform::FileValues{});
  const bool ownName = desk->name == DeskReader::lastComponent(url);
  FolderEntry e;
  e.url = url;
  e.name = desk->name;
  e.kind = values.isVolume ? FolderItemInfo::Kind::volume
           : desk->isFolder ? FolderItemInfo::Kind::folder
                            : FolderItemInfo::Kind::file;
  if (desk->type)
    e.type = desk->type;
  else if (e.kind != FolderItemInfo::Kind::file)
    e.type = std::string(folderType);
  const bool package = ownName && values.isPackage;
  std::optional<std::string> appKey;
  if (values.isApplication) appKey = platform::FileFacts::bundleIdentifier(url).value_or(desk->name);
  if (ownName && values.typeDescription)
    e.kindName = *values.typeDescription;
  else if (e.type && !typeDescriptionOf(*e.type).empty())
    e.kindName = typeDescriptionOf(*e.type);
  else
    e.kindName = typeDescriptionOf(fallbackType);
  if (e.kind == FolderItemInfo::Kind::file && ownName && !values.isDirectory) e.size = values.size;
  e.modified = values.modified;
  e.created = values.created;
  e.added = values.added;
  e.cloud = desk->cloud;
  switch (e.kind) {
    case FolderItemInfo::Kind::folder: e.iconKey = "folder"; break;
    case FolderItemInfo::Kind::volume: e.iconKey = "volume:" + desk->name; break;
    case FolderItemInfo::Kind::file:
      e.iconKey = appKey ? "app:" + *appKey : package ? "package:" + e.typeOrFallback() : e.typeOrFallback();
      break;
  }
  return e;
}

FolderEntry FolderEntry::standing(const std::string& shown) const {
  FolderEntry copy = *this;
  copy.name = shown;
  switch (kind) {
    case FolderItemInfo::Kind::folder: copy.iconKey = "folder"; break;
    case FolderItemInfo::Kind::volume: copy.iconKey = "volume:" + shown; break;
    case FolderItemInfo::Kind::file: copy.iconKey = typeOrFallback(); break;
  }
  return copy;
}

FolderEntry FolderEntry::resolvingCustomIcon() const {
  if (kind != FolderItemInfo::Kind::folder || iconKey != "folder" || name != DeskReader::lastComponent(url)) return *this;
  auto stamp = FolderCustomIcon::stamp(url);
  if (!stamp) return *this;
  FolderEntry copy = *this;
  copy.iconKey = "folder:" + url.native() + "#" + *stamp;
  return copy;
}

bool FolderEntry::hasThumbnail() const {
  return kind == FolderItemInfo::Kind::file && name == DeskReader::lastComponent(url) && !iconKey.starts_with("app:");
}

FolderItemInfo FolderEntry::info() const {
  FolderItemInfo i;
  i.name = name;
  i.path = url.native();
  i.kind = kind;
  i.type = typeOrFallback();
  i.kindName = kindName;
  i.size = size;
  i.modified = modified;
  i.created = created;
  i.cloud = cloud;
  i.iconKey = iconKey;
  i.hasThumbnail = hasThumbnail();
  return i;
}

namespace FolderCustomIcon {

std::string fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:x}", hash);
}

std::optional<std::string> stamp(const std::filesystem::path& folder) {
  namespace facts = platform::FileFacts;
  if (!facts::isLocal(folder)) return std::nullopt;
  std::vector<std::string> icons;
  bool finderInfo = false;
  if (auto names = facts::attributeNames(folder)) {
    for (const auto& n : *names) {
      if (n.starts_with("com.apple.icon.folder")) icons.push_back(n);
      if (n == "com.apple.FinderInfo") finderInfo = true;
    }
  }
  if (!icons.empty()) {
    std::sort(icons.begin(), icons.end());
    std::string joined;
    for (const auto& n : icons) joined += facts::attribute(folder, n).value_or("");
    return fnv1a(joined);
  }
  if (finderInfo) {
    const auto value = facts::attribute(folder, "com.apple.FinderInfo");
    if (value && value->size() > 8 && (static_cast<unsigned char>((*value)[8]) & 0x04) != 0) return fnv1a(*value);
  }
  if (const auto icon = facts::values(folder / "Icon\r"); icon && icon->modified)
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(icon->modified->time_since_epoch()).count());
  return std::nullopt;
}

}  // namespace FolderCustomIcon

}  // namespace corvane
