// How the device reads the Mac's answers about its files: folder pages, item
// details, file changes, copies and upload parts. Pure readers: a value, or
// the error the caller is shown.
#include <boost/json/array.hpp>

#include <cmath>
#include <cstdint>

#include "CorvaneCore/IsoDate.h"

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

namespace {
// A JSON number (never a boolean) as a signed 64-bit count, its fraction cut;
// nothing when it is not finite or does not fit.
std::optional<int64_t> findCount(const json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) {
    const auto u = v->get_uint64();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (!v->is_double()) return std::nullopt;
  const double d = std::trunc(v->get_double());
  if (!std::isfinite(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<std::string> findText(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

}  // namespace

std::optional<FindItem::Kind> FindItem::kindFromWire(std::string_view text) {
  if (text == "folder") return Kind::folder;
  if (text == "file") return Kind::file;
  if (text == "volume") return Kind::volume;
  return std::nullopt;
}

std::string_view FindItem::wireText(Kind kind) {
  switch (kind) {
    case Kind::folder: return "folder";
    case Kind::volume: return "volume";
    case Kind::file: break;
  }
  return "file";
}

std::optional<FindItem::Instant> FindWireDate::parse(const json::value* value) {
  if (!value) return std::nullopt;
  if (value->is_int64() || value->is_uint64() || value->is_double()) {
    const double seconds = value->to_number<double>();
    // Beyond some 290,000 years either way the instant does not fit the clock.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12) return std::nullopt;
    const auto micros = static_cast<int64_t>(std::llround(seconds * 1e6));
    return FindItem::Instant(std::chrono::duration_cast<FindItem::Instant::duration>(std::chrono::microseconds(micros)));
  }
  if (!value->is_string() || value->get_string().empty()) return std::nullopt;
  const std::string_view text = value->get_string();
  if (auto fractional = corvane::IsoDate::parseInternetFractional(text)) return fractional;
  return corvane::IsoDate::parseInternet(text);
}

std::optional<FindItem> FindItem::fromJson(const json::object& o) {
  // One walk over the fields: listings carry thousands of entries.
  FindItem item;
  bool named = false, placed = false, kinded = false;
  const auto text = [](const json::value& v) -> std::optional<std::string> {
    if (!v.is_string()) return std::nullopt;
    return std::string(v.get_string());
  };
  const auto flag = [](const json::value& v) { return v.is_bool() && v.get_bool(); };
  for (const auto& field : o) {
    const std::string_view key = field.key();
    const auto& v = field.value();
    if (key.empty()) continue;
    switch (key.front()) {
      case 'n':
        if (key == "name" && v.is_string() && !v.get_string().empty()) {
          item.name = v.get_string();
          named = true;
        }
        break;
      case 'p':
        if (key == "path" && v.is_string() && !v.get_string().empty()) {
          item.path = v.get_string();
          placed = true;
        }
        break;
      case 'k':
        if (key == "kind") {
          auto kind = v.is_string() ? kindFromWire(v.get_string()) : std::nullopt;
          if (kind) item.kind = *kind;
          kinded = kind.has_value();
        } else if (key == "kindName") {
          item.kindName = text(v);
        }
        break;
      case 't':
        if (key == "type") item.type = text(v);
        break;
      case 's':
        if (key == "size") item.size = findCount(&v);
        break;
      case 'm':
        if (key == "modified") item.modified = FindWireDate::parse(&v);
        break;
      case 'c':
        if (key == "created") item.created = FindWireDate::parse(&v);
        else if (key == "cloud") item.cloud = flag(v);
        else if (key == "capacity") item.capacity = findCount(&v);
        break;
      case 'i':
        if (key == "iconKey") item.iconKey = text(v);
        break;
      case 'h':
        if (key == "hasThumbnail") item.hasThumbnail = flag(v);
        break;
      case 'a':
        if (key == "available") item.available = findCount(&v);
        break;
      default: break;
    }
  }
  if (!named || !placed || !kinded) return std::nullopt;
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
  if (const auto* ok = answer.if_contains("ok"); ok && ok->is_bool() && !ok->get_bool())
    return FindError::refusal(answer);
  auto path = findText(answer, "path");
  if (!path) return FindError::malformed();
  FindPage page;
  // A list with anything but objects in it is not a list of entries at all:
  // the page then has none, rather than the ones that happened to be objects.
  if (const auto* items = hm::objectsAt(answer, "items")) {
    page.items.reserve(items->size());
    for (const auto& v : *items)
      if (auto item = FindItem::fromJson(v.get_object())) page.items.push_back(std::move(*item));
  }
  page.name = findText(answer, "name").value_or(findPageName(*path));
  page.parent = findText(answer, "parent");
  if (const auto* w = answer.if_contains("writable"); w && w->is_bool()) page.writable = w->get_bool();
  page.total = hm::intAt(answer, "total").value_or(static_cast<int64_t>(page.items.size()));
  page.page = hm::intAt(answer, "page").value_or(0);
  page.pages = hm::intAt(answer, "pages").value_or(1);
  page.iconKey = findText(answer, "iconKey");
  page.path = std::move(*path);
  return page;
}

std::optional<FindSort::Field> FindSort::fieldFromWire(std::string_view text) {
  for (auto f : allCases)
    if (wireText(f) == text) return f;
  return std::nullopt;
}

std::string_view FindSort::title(Field f) {
  switch (f) {
    case Field::date: return "Date Modified";
    case Field::size: return "Size";
    case Field::kind: return "Kind";
    case Field::name: break;
  }
  return "Name";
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
