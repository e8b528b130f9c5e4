#include "TethraKit/Files/FindPlaces.h"

#include <algorithm>

#include "platform/UserDefaults.h"

namespace tethra {

std::vector<FindPlace> FindPlace::standard() { return {recents(), desktop(), documents(), downloads(), homeFolder()}; }

std::vector<FindPlace> FindPlace::all(const std::vector<FindItem>& volumes) {
  auto places = standard();
  for (const auto& item : volumes)
    if (item.kind == FindItem::Kind::volume) places.push_back(volume(item));
  places.push_back(trash());
  return places;
}

std::vector<FindPlace> FindPlace::ordered(const std::vector<FindPlace>& places, const std::vector<std::string>& order) {
  std::vector<FindPlace> remembered;
  for (const auto& path : order) {
    auto it = std::find_if(places.begin(), places.end(), [&](const FindPlace& p) { return p.path == path; });
    if (it != places.end()) remembered.push_back(*it);
  }
  std::vector<FindPlace> fresh;
  for (const auto& p : places)
    if (std::find(order.begin(), order.end(), p.path) == order.end()) fresh.push_back(p);
  auto trashAt = std::find_if(remembered.begin(), remembered.end(), [](const FindPlace& p) { return p.path == trashPath; });
  std::vector<FindPlace> out(remembered.begin(), trashAt);
  out.insert(out.end(), fresh.begin(), fresh.end());
  out.insert(out.end(), trashAt, remembered.end());
  return out;
}

std::vector<std::string> FindPlace::remembering(const std::vector<FindPlace>& places, const std::vector<std::string>& order) {
  std::vector<std::string> out;
  for (const auto& p : places) out.push_back(p.path);
  for (const auto& path : order)
    if (std::none_of(places.begin(), places.end(), [&](const FindPlace& p) { return p.path == path; })) out.push_back(path);
  return out;
}

std::vector<FindPlace> FindPlace::moved(const std::vector<FindPlace>& places, int64_t from, int64_t to) {
  const auto count = static_cast<int64_t>(places.size());
  if (from < 0 || to < 0 || from >= count || to >= count || from == to) return places;
  auto out = places;
  auto place = out[static_cast<std::size_t>(from)];
  out.erase(out.begin() + from);
  out.insert(out.begin() + to, std::move(place));
  return out;
}

namespace {

std::vector<std::string_view> findCutAtSlashes(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string findLastOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

FindCrumb findRootOf(std::string_view path, const std::optional<std::string>& rootTitle) {
  const auto parts = findCutAtSlashes(path);
  const std::string folder(FindCrumb::folderSymbol);
  if (parts[0] == "~") return {"Home", "~", "house"};
  if (parts.size() == 1) return {findLastOf(path), std::string(path), folder};
  const auto joined = [&] { return std::string(parts[0]) + "/" + std::string(parts[1]) + "/" + std::string(parts[2]); };
  if (parts.size() >= 3 && parts[1] == "Users" && !parts[2].empty()) return {"Home", joined(), "house"};
  if (parts.size() >= 3 && parts[1] == "Volumes" && !parts[2].empty()) return {std::string(parts[2]), joined(), "externaldrive"};
  if (parts[0].empty()) return {rootTitle.value_or("/"), "/", "externaldrive"};
  return {findLastOf(path), std::string(path), folder};
}

}  // namespace

std::vector<FindCrumb> FindCrumb::trail(std::string_view path, const std::optional<std::string>& rootTitle) {
  if (path == FindPlace::trashPath) return {{"Trash", "trash:", "trash"}};
  if (path == FindPlace::recentsPath) return {{"Recents", "recents:", "clock"}};
  std::vector<FindCrumb> out{findRootOf(path, rootTitle)};
  const auto& root = out.front();
  const std::string_view rest = path.substr(std::min(root.path.size(), path.size()));
  std::string trailPath = root.path == rootPath ? std::string() : root.path;
  for (auto name : findCutAtSlashes(rest)) {
    if (name.empty()) continue;
    trailPath += "/";
    trailPath += name;
    out.push_back({std::string(name), trailPath, std::string(folderSymbol)});
  }
  return out;
}

std::string_view storedText(FindLayout layout) { return layout == FindLayout::list ? "list" : "icons"; }
std::optional<FindLayout> findLayoutFromStored(std::string_view text) {
  if (text == "icons") return FindLayout::icons;
  if (text == "list") return FindLayout::list;
  return std::nullopt;
}
std::string_view symbol(FindLayout layout) { return layout == FindLayout::list ? "list.bullet" : "square.grid.2x2"; }
std::string_view label(FindLayout layout) { return layout == FindLayout::list ? "View as List" : "View as Icons"; }

FindLayout FindPreferences::layout() const {
  auto text = defaults ? defaults->text(layoutKey) : std::nullopt;
  return text && *text == "list" ? FindLayout::list : FindLayout::icons;
}

bool FindPreferences::sidebarShown() const {
  auto flag = defaults ? defaults->flag(sidebarKey) : std::nullopt;
  return flag.value_or(true);
}

std::vector<std::string> FindPreferences::places() const {
  std::vector<std::string> out;
  auto value = defaults ? defaults->object(placesKey) : std::nullopt;
  const auto* list = value ? value->as<corvane::StoredList>() : nullptr;
  if (!list) return out;
  for (const auto& v : *list)
    if (auto t = v.text()) out.emplace_back(*t);
  return out;
}

}  // namespace tethra
