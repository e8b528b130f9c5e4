#include "TethraKit/Desk/FileDragPayload.h"

#include <algorithm>

#include "TethraKit/Files/FindStore.h"

namespace tethra {

namespace DeskSelection {

namespace desk_selection_detail {
void keepFirst(std::vector<DeskItem>& list) {
  std::set<std::string_view> seen;
  std::vector<DeskItem> out;
  for (auto& item : list)
    if (seen.insert(item.path).second) out.push_back(item);
  list = std::move(out);
}

DeskItem adHocStack(std::vector<DeskItem> members) {
  DeskItem stack;
  stack.name = std::string(selectionName);
  stack.path = std::string(selectionPath);
  stack.kind = DeskItem::Kind::stack;
  stack.items = std::move(members);
  return stack;
}
}  // namespace desk_selection_detail

std::vector<DeskItem> resolve(const std::set<std::string>& selected, const std::vector<DeskItem>& desk) {
  std::vector<DeskItem> out;
  if (selected.empty()) return out;
  for (const auto& item : desk)
    if (selected.count(item.path)) out.push_back(item);
  for (const auto& item : desk)
    for (const auto& member : item.items)
      if (selected.count(member.path)) out.push_back(member);
  desk_selection_detail::keepFirst(out);
  return out;
}

std::vector<DeskItem> targets(const DeskItem& item, const std::set<std::string>& selected,
                              const std::vector<DeskItem>& desk) {
  if (selected.count(item.path))
    if (auto all = resolve(selected, desk); !all.empty()) return all;
  return {item};
}

std::vector<DeskItem> files(const std::vector<DeskItem>& items) {
  std::vector<DeskItem> out;
  for (const auto& item : items) {
    switch (item.kind) {
      case DeskItem::Kind::folder:
      case DeskItem::Kind::file: out.push_back(item); break;
      case DeskItem::Kind::stack: out.insert(out.end(), item.items.begin(), item.items.end()); break;
      case DeskItem::Kind::volume: break;
    }
  }
  desk_selection_detail::keepFirst(out);
  return out;
}

std::optional<DeskItem> confirmation(const std::vector<DeskItem>& items) {
  const auto stacks = std::count_if(items.begin(), items.end(), [](const DeskItem& i) { return i.kind == DeskItem::Kind::stack; });
  if (stacks == 0) return std::nullopt;
  if (items.size() == 1) return items.front();
  return desk_selection_detail::adHocStack(files(items));
}

DeskItem confirmation(const std::vector<std::string>& paths, const std::vector<DeskItem>& desk) {
  const std::set<std::string> wanted(paths.begin(), paths.end());
  for (const auto& item : desk) {
    if (item.kind != DeskItem::Kind::stack) continue;
    std::set<std::string> members;
    for (const auto& member : item.items) members.insert(member.path);
    if (members == wanted) return item;
  }
  std::vector<DeskItem> members;
  for (const auto& p : paths) {
    DeskItem member;
    member.path = p;
    // The last component as a path's own rules give it: a trailing "/" does not leave it empty.
    member.name = FindItem{}.moved(p).name;
    member.kind = DeskItem::Kind::file;
    members.push_back(std::move(member));
  }
  return desk_selection_detail::adHocStack(std::move(members));
}

}  // namespace DeskSelection

namespace FileDragPayload {

namespace file_drag_detail {

template <class F>
void eachLine(const std::vector<std::string>& payloads, F visit) {
  for (std::string_view text : payloads) {
    for (;;) {
      const auto end = text.find('\n');
      visit(text.substr(0, end));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }
}

bool isMarker(std::string_view line) { return line == deskMarker || line == deskStackMarker || line == findMarker; }

std::string joined(std::string_view marker, const std::vector<const std::string*>& lines,
                   const std::vector<const std::string*>& cloud) {
  std::string out(marker);
  for (const auto* p : lines) (out += '\n') += *p;
  for (const auto* p : cloud) (out += '\n').append(cloudPrefix).append(*p);
  return out;
}

}  // namespace file_drag_detail

bool isPath(std::string_view line) { return !line.empty() && (line.front() == '/' || line.front() == '~'); }

std::vector<std::string> paths(const std::vector<std::string>& payloads) {
  std::vector<std::string> out;
  file_drag_detail::eachLine(payloads, [&](std::string_view line) {
    if (isPath(line)) out.emplace_back(line);
  });
  return out;
}

bool isMarked(const std::vector<std::string>& payloads) {
  bool marked = false;
  file_drag_detail::eachLine(payloads, [&](std::string_view line) { marked = marked || file_drag_detail::isMarker(line); });
  return marked;
}

std::string desk(const std::vector<DeskItem>& items) {
  auto carried = DeskSelection::files(items);
  if (carried.empty()) return {};
  const bool stack = std::any_of(items.begin(), items.end(), [](const DeskItem& i) { return i.kind == DeskItem::Kind::stack; });
  std::vector<const std::string*> lines, cloud;
  for (const auto& item : carried) {
    lines.push_back(&item.path);
    if (item.cloud) cloud.push_back(&item.path);
  }
  return file_drag_detail::joined(stack ? deskStackMarker : deskMarker, lines, cloud);
}

std::vector<FileDragItem> deskItems(const std::vector<std::string>& ids, const std::vector<DeskItem>& deskList) {
  std::vector<FileDragItem> out;
  for (const auto& id : ids) {
    auto found = DeskSelection::resolve({id}, deskList);
    if (found.empty()) continue;
    auto line = desk({found.front()});
    if (!line.empty()) out.push_back({id, std::move(line)});
  }
  return out;
}

std::string find(const std::vector<FindItem>& items) {
  if (items.empty()) return {};
  std::vector<const std::string*> lines, cloud;
  for (const auto& item : items) {
    lines.push_back(&item.path);
    if (item.cloud) cloud.push_back(&item.path);
  }
  return file_drag_detail::joined(findMarker, lines, cloud);
}

std::vector<FileDragItem> findItems(const std::vector<std::string>& ids, const std::vector<FindItem>& items) {
  std::vector<FileDragItem> out;
  for (const auto& id : ids)
    for (const auto& item : items)
      if (item.path == id) {
        out.push_back({id, find({item})});
        break;
      }
  return out;
}

std::optional<TrashRoute> trashRoute(const std::vector<std::string>& payloads) {
  auto found = paths(payloads);
  if (found.empty()) return std::nullopt;
  bool stack = false, desk = false, findMarked = false;
  file_drag_detail::eachLine(payloads, [&](std::string_view line) {
    stack = stack || line == deskStackMarker;
    desk = desk || line == deskMarker;
    findMarked = findMarked || line == findMarker;
  });
  if (stack) return TrashRoute{TrashRoute::Kind::desk, std::move(found), true};
  if (desk) return TrashRoute{TrashRoute::Kind::desk, std::move(found), false};
  // Lines of text that merely begin with "/" or "~" are not items the owner dragged.
  if (!findMarked) return std::nullopt;
  return TrashRoute{TrashRoute::Kind::files, std::move(found), false};
}

CloudHints cloudHints(const std::vector<std::string>& payloads) {
  CloudHints hints;
  file_drag_detail::eachLine(payloads, [&](std::string_view line) {
    if (file_drag_detail::isMarker(line)) hints.known = true;
    if (line.starts_with(cloudPrefix)) {
      auto rest = line.substr(cloudPrefix.size());
      if (isPath(rest)) hints.cloud.emplace(rest);
    }
  });
  return hints;
}

std::vector<std::vector<std::string>> batches(const std::vector<std::string>& list) {
  return FindStore::batches(list, limit);
}

}  // namespace FileDragPayload

}  // namespace tethra
