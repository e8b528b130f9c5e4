#include "TethraKit/Files/FindChannel.h"

#include <boost/json/array.hpp>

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

namespace find_channel_detail {
std::optional<std::string> optionalPath(const json::object& m) { return hm::textAt(m, "path"); }
}  // namespace find_channel_detail

FindChannel::FindChannel()
    : folders([](const json::object& m) -> std::optional<FindPage> {
        if (hm::boolAt(m, "ok") == false) return std::nullopt;
        return FindPage{m};
      }),
      thumbnails([](const json::object& m) -> std::optional<std::map<std::string, std::string>> {
        const auto* items = hm::objectAt(m, "items");
        if (!items) return std::nullopt;
        std::map<std::string, std::string> out;
        for (const auto& e : *items)
          if (e.value().is_string()) out.emplace(std::string(e.key()), std::string(e.value().get_string()));
        return out;
      }),
      operations([](const json::object& m) -> std::optional<std::optional<std::string>> {
        return find_channel_detail::optionalPath(m);
      }),
      fileCopies([](const json::object& m) -> std::optional<int64_t> { return hm::intAt(m, "count"); }),
      filePuts([](const json::object& m) -> std::optional<FilePutReply> {
        auto next = hm::intAt(m, "next");
        if (!next) return std::nullopt;
        return FilePutReply{*next, hm::textAt(m, "path")};
      }),
      ejects([](const json::object& m) -> std::optional<std::optional<std::string>> {
        return find_channel_detail::optionalPath(m);
      }),
      itemInfos([](const json::object& m) -> std::optional<FindItem> {
        const auto* item = hm::objectAt(m, "item");
        return item ? FindItem::fromJson(*item) : std::nullopt;
      }) {}

void FindChannel::receiveIcons(const json::object& message) {
  const auto* icons = hm::objectAt(message, "icons");
  if (!icons) return;
  for (const auto& e : *icons)
    if (e.value().is_string()) icons_.insert_or_assign(std::string(e.key()), std::string(e.value().get_string()));
}

void FindChannel::failAll(const FindError& error) {
  folders.failAll(error);
  thumbnails.failAll(error);
  operations.failAll(error);
  fileCopies.failAll(error);
  filePuts.failAll(error);
  ejects.failAll(error);
  itemInfos.failAll(error);
}

}  // namespace tethra
