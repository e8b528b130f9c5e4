#include "CorvaneEngine/Desk/DeskLayout.h"

#include <algorithm>
#include <map>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Folders/FolderArrangement.h"
#include "platform/UniformTypes.h"
#include "platform/UserDefaults.h"

namespace corvane {

// ---------------------------------------------------------------- Finder settings

FinderDesktopPreferences FinderDesktopPreferences::current() {
  const auto finder = platform::openFileDefaults(platform::defaultsFolder(), domain);
  return current(finder.get());
}

FinderDesktopPreferences FinderDesktopPreferences::current(const platform::UserDefaults* finder) {
  FinderDesktopPreferences out;
  if (!finder) return out;
  const auto dictionary = [](const std::optional<StoredValue>& v) -> const StoredDictionary* {
    return v ? std::get_if<StoredDictionary>(&v->value) : nullptr;
  };
  const auto text = [](const StoredDictionary* d, std::string_view key) -> std::optional<std::string> {
    if (!d) return std::nullopt;
    auto it = d->find(key);
    if (it == d->end()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&it->second.value)) return *s;
    return std::nullopt;
  };
  const auto settingsValue = finder->object("DesktopViewSettings");
  const auto* settings = dictionary(settingsValue);
  out.stacks = text(settings, "GroupBy") == "Kind";
  if (settings) {
    if (auto it = settings->find("IconViewSettings"); it != settings->end())
      if (auto by = text(std::get_if<StoredDictionary>(&it->second.value), "arrangeBy")) out.arrangeBy = *by;
  }
  out.showsInternalDisks = finder->flag("ShowHardDrivesOnDesktop").value_or(false);
  // Off only when stored as the boolean false.
  out.showsExternalDisks = finder->flag("ShowExternalHardDrivesOnDesktop") != std::optional<bool>(false);
  out.showsRemovableMedia = finder->flag("ShowRemovableMediaOnDesktop") != std::optional<bool>(false);
  out.showsServers = finder->flag("ShowMountedServersOnDesktop").value_or(false);
  return out;
}

// ---------------------------------------------------------------- categories

namespace DeskCategories {

namespace {
struct Row {
  DeskCategory c;
  std::string_view raw;
  std::string_view title;
};
constexpr std::array<Row, 11> rows = {{
    {DeskCategory::screenshots, "screenshots", "Screenshots"},
    {DeskCategory::images, "images", "Images"},
    {DeskCategory::pdf, "pdf", "PDF Documents"},
    {DeskCategory::documents, "documents", "Documents"},
    {DeskCategory::spreadsheets, "spreadsheets", "Spreadsheets"},
    {DeskCategory::presentations, "presentations", "Presentations"},
    {DeskCategory::movies, "movies", "Movies"},
    {DeskCategory::music, "music", "Music"},
    {DeskCategory::sourceCode, "source-code", "Source Code"},
    {DeskCategory::archives, "archives", "Archives"},
    {DeskCategory::other, "other", "Other"},
}};
}  // namespace

std::string_view rawValue(DeskCategory c) { return rows[static_cast<std::size_t>(c)].raw; }
std::string_view title(DeskCategory c) { return rows[static_cast<std::size_t>(c)].title; }

std::optional<DeskCategory> from(std::string_view raw) {
  for (const auto& r : rows)
    if (r.raw == raw) return r.c;
  return std::nullopt;
}

DeskCategory of(const DeskEntry& entry) {
  using platform::UniformTypes::conforms;
  const auto is = [&](std::initializer_list<std::string_view> types) {
    if (!entry.type) return false;
    for (auto t : types)
      if (conforms(*entry.type, t)) return true;
    return false;
  };
  const auto& n = entry.name;
  const bool screen = entry.isScreenshot || n.starts_with("Screenshot") || n.starts_with("Screen Shot") ||
                      n.starts_with("Captura de Zuro");
  if (screen && is({"public.image"})) return DeskCategory::screenshots;
  if (!entry.type) return DeskCategory::other;
  if (is({"com.adobe.pdf"})) return DeskCategory::pdf;
  if (is({"public.image"})) return DeskCategory::images;
  if (is({"public.movie", "public.video"})) return DeskCategory::movies;
  if (is({"public.audio"})) return DeskCategory::music;
  if (is({"public.spreadsheet"})) return DeskCategory::spreadsheets;
  if (is({"public.presentation"})) return DeskCategory::presentations;
  if (is({"public.source-code", "public.script", "public.shell-script"})) return DeskCategory::sourceCode;
  if (is({"public.archive", "public.disk-image"})) return DeskCategory::archives;
  if (is({"public.text", "public.composite-content", "com.apple.rtfd"})) return DeskCategory::documents;
  return DeskCategory::other;
}

}  // namespace DeskCategories

// ---------------------------------------------------------------- layout

namespace DeskLayout {

namespace {

DeskItemInfo item(const DeskEntry& e, DeskItemInfo::Kind kind) {
  DeskItemInfo out;
  out.name = e.name;
  out.path = e.url.string();
  out.kind = kind;
  out.cloud = e.cloud;
  if (kind == DeskItemInfo::Kind::file) {
    out.category = std::string(DeskCategories::rawValue(DeskCategories::of(e)));
    if (e.modified != DeskEntry::distantPast) out.modified = e.modified;
  }
  return out;
}

bool byName(const DeskEntry& a, const DeskEntry& b) { return FolderArrangement::compareNames(a.name, b.name) < 0; }

}  // namespace

std::vector<DeskEntry> sorted(std::vector<DeskEntry> entries, std::string_view key) {
  if (key == "name") {
    std::stable_sort(entries.begin(), entries.end(), byName);
  } else if (key == "dateModified") {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeskEntry& a, const DeskEntry& b) { return a.modified > b.modified; });
  } else {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeskEntry& a, const DeskEntry& b) { return a.added > b.added; });
  }
  return entries;
}

std::vector<DeskItemInfo> arrange(const std::vector<DeskEntry>& entries, const FinderDesktopPreferences& preferences) {
  std::vector<DeskEntry> volumes, folders, files;
  for (const auto& e : entries) {
    if (e.isVolume)
      volumes.push_back(e);
    else if (e.isFolder)
      folders.push_back(e);
    else
      files.push_back(e);
  }
  // Volumes go by the length of their path as a person counts it (characters, not
  // UTF-8 bytes: "/Volumes/Été" is as long as "/Volumes/Ete").
  std::vector<std::pair<std::size_t, DeskEntry>> measured;
  measured.reserve(volumes.size());
  for (auto& v : volumes) measured.emplace_back(jr::graphemeCount(v.url.native()), std::move(v));
  std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  volumes.clear();
  for (auto& [length, v] : measured) volumes.push_back(std::move(v));
  std::stable_sort(folders.begin(), folders.end(), byName);
  files = sorted(std::move(files), preferences.arrangeBy);

  std::vector<DeskItemInfo> out;
  for (const auto& v : volumes) out.push_back(item(v, DeskItemInfo::Kind::volume));
  if (!preferences.stacks) {
    for (const auto& f : folders) out.push_back(item(f, DeskItemInfo::Kind::folder));
    for (const auto& f : files) out.push_back(item(f, DeskItemInfo::Kind::file));
    return out;
  }
  // Stacks ordered by title in plain code-point order ("Other" before "PDF Documents").
  std::map<std::string_view, std::pair<DeskCategory, std::vector<DeskItemInfo>>> groups;
  for (const auto& f : files) {
    const auto c = DeskCategories::of(f);
    auto& group = groups[DeskCategories::title(c)];
    group.first = c;
    group.second.push_back(item(f, DeskItemInfo::Kind::file));
  }
  for (auto& [title, group] : groups) {
    DeskItemInfo stack;
    stack.name = std::string(title);
    stack.path = "stack:" + std::string(DeskCategories::rawValue(group.first));
    stack.kind = DeskItemInfo::Kind::stack;
    stack.category = std::string(DeskCategories::rawValue(group.first));
    stack.items = std::move(group.second);
    out.push_back(std::move(stack));
  }
  for (const auto& f : folders) out.push_back(item(f, DeskItemInfo::Kind::folder));
  return out;
}

}  // namespace DeskLayout

}  // namespace corvane
