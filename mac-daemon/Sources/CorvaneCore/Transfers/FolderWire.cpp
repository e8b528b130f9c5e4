#include "CorvaneCore/Transfers/FolderWire.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

namespace {
std::string_view trimmedText(std::string_view s) { return records::trimmed(s); }
}  // namespace

std::optional<FolderSort> FolderSort::fromRaw(std::string_view raw) {
  for (Value v : allCases) {
    if (FolderSort(v).raw() == raw) return FolderSort(v);
  }
  return std::nullopt;
}

std::string_view FolderSort::raw() const {
  switch (value) {
    case name: return "name";
    case date: return "date";
    case size: return "size";
    case kind: return "kind";
    case added: return "added";
  }
  return "name";
}

std::optional<std::string> FolderRequest::cleanFilter(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  auto t = trimmedText(*raw);
  if (t.empty()) return std::nullopt;
  if (t.size() > maxFilterLength) return jr::graphemePrefix(t, maxFilterLength);
  return std::string(t);
}

FolderRequest FolderRequest::make(std::string path, std::optional<FolderSort> sort, std::optional<bool> ascending,
                                  int64_t page, std::optional<std::string_view> filter, bool watches) {
  FolderRequest r;
  r.path = std::move(path);
  r.sort = sort;
  r.ascending = ascending;
  r.page = std::max<int64_t>(page, 0);
  r.filter = cleanFilter(filter);
  r.watches = watches;
  return r;
}

FolderRequest FolderRequest::with(int64_t newPage) const {
  FolderRequest r = *this;
  r.page = std::max<int64_t>(newPage, 0);
  r.filter = cleanFilter(filter ? std::optional<std::string_view>(*filter) : std::nullopt);
  return r;
}

std::optional<FolderRequest> FolderRequest::decode(const boost::json::object& message) {
  auto path = jr::nonEmptyText(message, "path");
  if (!path) return std::nullopt;
  std::optional<FolderSort> sort;
  if (auto s = jr::text(message, "sort")) sort = FolderSort::fromRaw(*s);
  std::optional<bool> ascending;
  if (const auto* a = message.if_contains("ascending"); a && a->is_bool()) ascending = a->get_bool();
  int64_t page = 0;
  if (const auto* p = message.if_contains("page"); p && p->is_number()) page = jr::integer(*p).value_or(0);
  bool watches = true;
  if (const auto* w = message.if_contains("watch"); w && w->is_bool()) watches = w->get_bool();
  return make(std::string(*path), sort, ascending, page, jr::text(message, "filter"), watches);
}

std::optional<std::string_view> FileOperation::text(const boost::json::object& message, std::string_view key) {
  return jr::nonEmptyText(message, key);
}

std::optional<std::vector<std::string>> FileOperation::paths(const boost::json::object& message) {
  auto list = jr::textList(message, "paths");
  if (!list || list->empty() || list->size() > maxPaths) return std::nullopt;
  for (const auto& p : *list) {
    if (p.empty()) return std::nullopt;
  }
  return list;
}

std::optional<FileOperation> FileOperation::decode(const boost::json::object& message) {
  auto op = jr::text(message, "op");
  if (!op) return std::nullopt;
  auto str = [](std::optional<std::string_view> t) { return std::string(*t); };
  if (*op == "rename") {
    auto path = text(message, "path");
    auto name = jr::text(message, "name");
    if (!path || !name) return std::nullopt;
    return FileOperation{Rename{str(path), str(name)}};
  }
  if (*op == "move") {
    auto ps = paths(message);
    auto to = text(message, "to");
    if (!ps || !to) return std::nullopt;
    return FileOperation{Move{std::move(*ps), str(to)}};
  }
  if (*op == "new_folder") {
    auto in = text(message, "in");
    if (!in) return std::nullopt;
    std::optional<std::string> name;
    if (auto n = text(message, "name")) name = str(n);
    return FileOperation{NewFolder{str(in), std::move(name)}};
  }
  if (*op == "duplicate" || *op == "trash") {
    auto ps = paths(message);
    if (!ps) return std::nullopt;
    if (*op == "trash") return FileOperation{Trash{std::move(*ps)}};
    return FileOperation{Duplicate{std::move(*ps)}};
  }
  if (*op == "download") {
    auto path = text(message, "path");
    if (!path) return std::nullopt;
    return FileOperation{Download{str(path)}};
  }
  if (*op == "paste") {
    auto in = text(message, "in");
    if (!in) return std::nullopt;
    return FileOperation{Paste{str(in)}};
  }
  return std::nullopt;
}

std::string_view FileOperation::label() const {
  static constexpr std::string_view labels[] = {"rename", "move", "new_folder", "duplicate",
                                                "trash",  "download", "paste"};
  return labels[value.index()];
}

namespace FolderWire {

std::optional<std::vector<std::string>> thumbnailPaths(const boost::json::object& message) {
  auto list = jr::textList(message, "paths");
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  for (auto& p : *list) {
    if (p.empty()) continue;
    out.push_back(std::move(p));
    if (out.size() == maxThumbnails) break;
  }
  return out;
}

std::optional<int64_t> thumbnailSide(const boost::json::object& message) {
  const auto* v = message.if_contains("side");
  if (v == nullptr || !v->is_number()) return std::nullopt;
  auto d = jr::real(*v);
  if (!d) return std::nullopt;
  double t = std::trunc(*d);
  return static_cast<int64_t>(std::clamp(t, static_cast<double>(minThumbnailSide),
                                         static_cast<double>(maxThumbnailSide)));
}

}  // namespace FolderWire
}  // namespace corvane
