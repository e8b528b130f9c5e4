// How the device reads the Mac's answers about its files: folder pages, item
// details, file changes, copies and upload parts. Pure readers: a value, or
// the error the caller is shown.
#include <boost/json/array.hpp>

#include "TethraKit/Files/FindChannel.h"

namespace tethra {

namespace json = boost::json;

std::string itemsTrashedMessage(const std::vector<std::string>& failed) {
  if (failed.empty()) return {};
  if (failed.size() == 1) return failed.front() + " did not move to the Trash.";
  std::string text = std::to_string(failed.size()) + " items did not move to the Trash: ";
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (i) text += ", ";
    text += failed[i];
  }
  return text + ".";
}

bool FileClipboard::isCopyAnswer(const json::object& message) {
  auto id = hm::textAt(message, "id");
  return id && id->starts_with("copy-files-");
}

json::object FileClipboard::copyRequest(const std::string& id, const std::vector<std::string>& paths) {
  json::array list;
  for (const auto& p : paths) list.emplace_back(p);
  return {{"type", "clipboard"}, {"id", id}, {"action", "copy_files"}, {"paths", std::move(list)}};
}

std::variant<int64_t, FindError> FileClipboard::copyResult(const json::object& answer) {
  if (hm::boolAt(answer, "ok") != true) return FindError::refusal(answer);
  if (auto count = hm::intAt(answer, "count")) return *count;
  return FindError::malformed();
}

std::optional<FindItem> FindItem::fromJson(const json::object& o) {
  auto name = hm::textAt(o, "name");
  auto path = hm::textAt(o, "path");
  if (!name || !path) return std::nullopt;
  FindItem item;
  item.name = std::move(*name);
  item.path = std::move(*path);
  item.kind = hm::textAt(o, "kind").value_or("");
  item.type = hm::textAt(o, "type").value_or("");
  item.kindName = hm::textAt(o, "kindName").value_or("");
  item.size = hm::intAt(o, "size");
  item.modified = hm::textAt(o, "modified");
  item.created = hm::textAt(o, "created");
  item.cloud = hm::boolAt(o, "cloud").value_or(false);
  item.iconKey = hm::textAt(o, "iconKey");
  item.hasThumbnail = hm::boolAt(o, "hasThumbnail").value_or(false);
  item.capacity = hm::intAt(o, "capacity");
  item.available = hm::intAt(o, "available");
  return item;
}

std::variant<FindItem, FindError> FindItem::infoReply(const json::object& answer) {
  if (hm::boolAt(answer, "ok") == false) return FindError::refusal(answer);
  const auto* item = hm::objectAt(answer, "item");
  if (auto read = item ? FindItem::fromJson(*item) : std::nullopt) return std::move(*read);
  return FindError::malformed();
}

namespace {
// The text after the last "/", trailing ones ignored; "/" alone stays "/".
std::string findPageName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
}  // namespace

std::variant<FindPage, FindError> FindPage::reply(const json::object& answer) {
  if (hm::boolAt(answer, "ok") == false) return FindError::refusal(answer);
  auto path = hm::textAt(answer, "path");
  if (!path) return FindError::malformed();
  FindPage page;
  page.name = hm::textAt(answer, "name").value_or(findPageName(*path));
  page.path = std::move(*path);
  if (const auto* items = answer.if_contains("items"); items && items->is_array())
    for (const auto& v : items->get_array())
      if (v.is_object())
        if (auto item = FindItem::fromJson(v.get_object())) page.items.push_back(std::move(*item));
  page.fields = answer;
  return page;
}

std::string_view FindSort::wireText(Field f) {
  switch (f) {
    case Field::date: return "date";
    case Field::size: return "size";
    case Field::kind: return "kind";
    case Field::name: break;
  }
  return "name";
}

namespace {
json::array opTexts(const std::vector<std::string>& list) {
  json::array out;
  for (const auto& t : list) out.emplace_back(t);
  return out;
}
}  // namespace

json::object FindOperation::json() const {
  switch (kind) {
    case Kind::rename: return {{"op", "rename"}, {"path", paths.front()}, {"name", target}};
    case Kind::move: return {{"op", "move"}, {"paths", opTexts(paths)}, {"to", target}};
    case Kind::newFolder: {
      json::object o{{"op", "new_folder"}, {"in", target}};
      if (name) o["name"] = *name;
      return o;
    }
    case Kind::duplicate: return {{"op", "duplicate"}, {"paths", opTexts(paths)}};
    case Kind::trash: return {{"op", "trash"}, {"paths", opTexts(paths)}};
    case Kind::download: return {{"op", "download"}, {"path", paths.front()}};
    case Kind::paste: break;
  }
  return {{"op", "paste"}, {"in", target}};
}

std::variant<std::optional<std::string>, FindError> FindOperation::result(const json::object& answer) {
  if (hm::boolAt(answer, "ok") != true) return FindError::refusal(answer);
  auto path = hm::textAt(answer, "path");
  if (path && !path->empty()) return std::optional<std::string>(std::move(*path));
  return std::optional<std::string>();
}

std::variant<FilePutReply, FindError> FilePutReply::fromJson(const json::object& answer) {
  auto next = hm::intAt(answer, "next");
  if (!next) return FindError::malformed();
  FilePutReply reply;
  reply.next = *next;
  if (hm::boolAt(answer, "ok") == false) reply.error = FindError::refusal(answer).reason;
  if (auto path = hm::textAt(answer, "path"); path && !path->empty()) reply.path = std::move(*path);
  return reply;
}

json::object DockFolderStack::request(const std::string& id, const std::string& path) {
  return {{"type", "folder"}, {"id", id},    {"path", path},   {"sort", "added"},
          {"ascending", false}, {"page", 0}, {"watch", false}};
}

std::variant<std::map<std::string, std::string>, FindError> FindChannel::thumbnailReply(const json::object& answer) {
  if (hm::boolAt(answer, "ok") == false) return FindError::refusal(answer);
  std::map<std::string, std::string> out;
  if (const auto* items = hm::objectAt(answer, "items")) {
    for (const auto& e : *items) {
      if (!e.value().is_string()) return std::map<std::string, std::string>{};
      out.emplace(std::string(e.key()), std::string(e.value().get_string()));
    }
  }
  return out;
}

}  // namespace tethra
