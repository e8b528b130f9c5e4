#include "TethraKit/ViewBlock.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

namespace json = boost::json;

namespace {
constexpr std::array<std::string_view, 4> kToneRaw{"positive", "caution", "neutral", "accent"};
constexpr std::array<std::string_view, 9> kBlockType{"lead",  "section", "stats", "list",       "compare",
                                                     "steps", "tiles",   "note",  "suggestions"};
}  // namespace

std::string_view ViewTones::rawValue(ViewTone t) { return kToneRaw[static_cast<std::size_t>(t)]; }

std::optional<ViewTone> ViewTones::fromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kToneRaw.size(); ++i)
    if (kToneRaw[i] == raw) return static_cast<ViewTone>(i);
  return std::nullopt;
}

std::string_view ViewBlock::type() const { return kBlockType[value.index()]; }

namespace ViewBlocks {

namespace {

// A member that is a string with something left after trimming; anything else is absent.
std::optional<std::string> text(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  const auto* s = v ? v->if_string() : nullptr;
  if (!s) return std::nullopt;
  auto t = corvane::jr::trimmed(std::string_view(*s));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Exactly one of the four wire texts; anything else (absence included) is neutral.
ViewTone tone(const json::object& o) {
  const auto* v = o.if_contains("tone");
  const auto* s = v ? v->if_string() : nullptr;
  if (!s) return ViewTone::neutral;
  return ViewTones::fromRawValue(std::string_view(*s)).value_or(ViewTone::neutral);
}

// A whole-valued number, clamped into 0...5.
std::optional<int64_t> score(const json::object& o) {
  const auto* v = o.if_contains("score");
  if (!v) return std::nullopt;
  double d = 0;
  if (const auto* i = v->if_int64()) {
    return std::clamp<int64_t>(*i, 0, 5);
  } else if (const auto* u = v->if_uint64()) {
    return std::min<uint64_t>(*u, 5);
  } else if (const auto* f = v->if_double()) {
    d = *f;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
  return static_cast<int64_t>(std::clamp(d, 0.0, 5.0));
}

bool done(const json::object& o) {
  const auto* v = o.if_contains("done");
  const auto* b = v ? v->if_bool() : nullptr;
  return b && *b;
}

// The member's objects when it is an array of objects only; otherwise none.
std::vector<const json::object*> items(const json::object& o, std::string_view key) {
  std::vector<const json::object*> out;
  const auto* v = o.if_contains(key);
  const auto* a = v ? v->if_array() : nullptr;
  if (!a) return out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    const auto* element = e.if_object();
    if (!element) return {};
    out.push_back(element);
  }
  return out;
}

// Walks "items", keeping the elements `read` makes; no block when none is left.
template <class Block, class Read>
std::optional<ViewBlock> listBlock(const json::object& o, Read read) {
  Block block;
  for (const auto* element : items(o, "items"))
    if (auto item = read(*element)) block.items.push_back(std::move(*item));
  if (block.items.empty()) return std::nullopt;
  return ViewBlock{std::move(block)};
}

std::optional<ViewBlock> compare(const json::object& o) {
  ViewBlock::Compare block;
  for (const auto* c : items(o, "columns"))
    if (auto title = text(*c, "title")) block.columns.push_back({std::move(*title), text(*c, "subtitle")});
  if (block.columns.size() < 2) return std::nullopt;
  for (const auto* r : items(o, "rows")) {
    ViewCompareRow row;
    for (const auto* c : items(*r, "cells"))
      if (auto cellText = text(*c, "text")) row.cells.push_back({std::move(*cellText), tone(*c), score(*c)});
    auto label = text(*r, "label");
    // A row that does not fill the table exactly is left out whole: cells are never padded or cut.
    if (!label || row.cells.size() != block.columns.size()) continue;
    row.label = std::move(*label);
    block.rows.push_back(std::move(row));
  }
  if (block.rows.empty()) return std::nullopt;
  return ViewBlock{std::move(block)};
}

std::optional<ViewBlock> block(const json::object& o) {
  const auto* typeValue = o.if_contains("type");
  const auto* typeText = typeValue ? typeValue->if_string() : nullptr;
  if (!typeText) return std::nullopt;
  const std::string_view type(*typeText);
  if (type == "lead") {
    if (auto t = text(o, "text")) return ViewBlock{ViewBlock::Lead{std::move(*t)}};
  } else if (type == "section") {
    if (auto t = text(o, "title")) return ViewBlock{ViewBlock::Section{std::move(*t), text(o, "icon")}};
  } else if (type == "stats") {
    return listBlock<ViewBlock::Stats>(o, [](const json::object& e) -> std::optional<ViewStat> {
      auto value = text(e, "value");
      if (!value) return std::nullopt;
      return ViewStat{std::move(*value), text(e, "unit"), text(e, "label"), tone(e)};
    });
  } else if (type == "list") {
    return listBlock<ViewBlock::List>(o, [](const json::object& e) -> std::optional<ViewRow> {
      auto title = text(e, "title");
      if (!title) return std::nullopt;
      return ViewRow{std::move(*title), text(e, "subtitle"), text(e, "value"), text(e, "icon"), tone(e),
                     text(e, "badge")};
    });
  } else if (type == "compare") {
    return compare(o);
  } else if (type == "steps") {
    return listBlock<ViewBlock::Steps>(o, [](const json::object& e) -> std::optional<ViewStep> {
      auto title = text(e, "title");
      if (!title) return std::nullopt;
      return ViewStep{std::move(*title), text(e, "detail"), done(e)};
    });
  } else if (type == "tiles") {
    return listBlock<ViewBlock::Tiles>(o, [](const json::object& e) -> std::optional<ViewTile> {
      auto title = text(e, "title");
      if (!title) return std::nullopt;
      return ViewTile{std::move(*title), text(e, "subtitle"), text(e, "icon")};
    });
  } else if (type == "note") {
    if (auto t = text(o, "text")) return ViewBlock{ViewBlock::Note{text(o, "title"), std::move(*t), tone(o)}};
  } else if (type == "suggestions") {
    return listBlock<ViewBlock::Suggestions>(o, [](const json::object& e) { return text(e, "text"); });
  }
  return std::nullopt;
}

}  // namespace

std::vector<ViewBlock> decode(std::string_view blocks) {
  // The parsed tree lives only for this call, so one arena holds it and goes at once.
  unsigned char firstChunk[4096];
  json::monotonic_resource arena(firstChunk, sizeof firstChunk);
  boost::system::error_code ec;
  json::value parsed = json::parse(blocks, ec, &arena);
  std::vector<ViewBlock> out;
  const auto* page = ec ? nullptr : parsed.if_array();
  if (!page) return out;
  for (const auto& element : *page)
    if (!element.is_object()) return out;
  out.reserve(page->size());
  for (const auto& element : *page)
    if (auto b = block(element.get_object())) out.push_back(std::move(*b));
  return out;
}

std::optional<std::string> lead(std::string_view blocks) {
  for (auto& b : decode(blocks))
    if (auto* l = std::get_if<ViewBlock::Lead>(&b.value)) return std::move(l->text);
  return std::nullopt;
}

namespace {
std::string joined(std::initializer_list<const std::optional<std::string>*> parts, std::string_view gap) {
  std::string out;
  for (const auto* p : parts) {
    if (!*p) continue;
    if (!out.empty()) out += gap;
    out += **p;
  }
  return out;
}
std::string toneMark(ViewTone t) {
  return t == ViewTone::neutral ? std::string() : " (" + std::string(ViewTones::rawValue(t)) + ")";
}
}  // namespace

std::string plainText(const std::vector<ViewBlock>& blocks) {
  std::string out;
  auto line = [&out](const std::string& l) { out += l + "\n"; };
  for (const auto& b : blocks) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ViewBlock::Lead>) {
            line(v.text);
          } else if constexpr (std::is_same_v<T, ViewBlock::Section>) {
            line("## " + v.title);
          } else if constexpr (std::is_same_v<T, ViewBlock::Stats>) {
            for (const auto& s : v.items) {
              std::string figure = s.value + (s.unit ? " " + *s.unit : std::string());
              line("  " + (s.label ? *s.label + ": " : std::string()) + figure + toneMark(s.tone));
            }
          } else if constexpr (std::is_same_v<T, ViewBlock::List>) {
            for (const auto& r : v.items) {
              std::string l = "  - " + r.title;
              if (auto rest = joined({&r.subtitle, &r.value, &r.badge}, " · "); !rest.empty()) l += " · " + rest;
              line(l + toneMark(r.tone));
            }
          } else if constexpr (std::is_same_v<T, ViewBlock::Compare>) {
            std::string head = "  |";
            for (const auto& c : v.columns) head += " " + c.title + " |";
            line(head);
            for (const auto& r : v.rows) {
              std::string l = "  " + r.label + ":";
              for (const auto& c : r.cells)
                l += " " + c.text + (c.score ? " [" + std::to_string(*c.score) + "/5]" : std::string()) + " |";
              line(l);
            }
          } else if constexpr (std::is_same_v<T, ViewBlock::Steps>) {
            for (const auto& s : v.items)
              line(std::string(s.done ? "  [x] " : "  [ ] ") + s.title + (s.detail ? " · " + *s.detail : ""));
          } else if constexpr (std::is_same_v<T, ViewBlock::Tiles>) {
            for (const auto& t : v.items) line("  [" + t.title + (t.subtitle ? " · " + *t.subtitle : "") + "]");
          } else if constexpr (std::is_same_v<T, ViewBlock::Note>) {
            line("Note" + toneMark(v.tone) + ": " + (v.title ? *v.title + " · " : std::string()) + v.text);
          } else if constexpr (std::is_same_v<T, ViewBlock::Suggestions>) {
            for (const auto& s : v.items) line("  > " + s);
          }
        },
        b.value);
  }
  return out;
}

}  // namespace ViewBlocks

}  // namespace tethra
