// A structured answer's page: no text may crash the lenient block reader, and
// every block it keeps holds only what its rules allow (trimmed, non-empty
// texts, scores within 0...5, tables whose rows fill their columns).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/ViewBlock.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
void text(const std::string& t) { check(!t.empty() && corvane::jr::trimmed(t) == t); }
void text(const std::optional<std::string>& t) {
  if (t) text(*t);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using B = tethra::ViewBlock;
  auto blocks = tethra::ViewBlocks::decode(input);
  for (const auto& b : blocks) {
    if (auto* v = b.as<B::Lead>()) text(v->text);
    if (auto* v = b.as<B::Section>()) text(v->title), text(v->icon);
    if (auto* v = b.as<B::Stats>()) {
      check(!v->items.empty());
      for (const auto& s : v->items) text(s.value), text(s.unit), text(s.label);
    }
    if (auto* v = b.as<B::List>()) {
      check(!v->items.empty());
      for (const auto& r : v->items) text(r.title), text(r.subtitle), text(r.value), text(r.icon), text(r.badge);
    }
    if (auto* v = b.as<B::Compare>()) {
      check(v->columns.size() >= 2 && !v->rows.empty());
      for (const auto& r : v->rows) {
        text(r.label);
        check(r.cells.size() == v->columns.size());
        for (const auto& c : r.cells) text(c.text), check(!c.score || (*c.score >= 0 && *c.score <= 5));
      }
    }
    if (auto* v = b.as<B::Steps>()) check(!v->items.empty());
    if (auto* v = b.as<B::Tiles>()) check(!v->items.empty());
    if (auto* v = b.as<B::Note>()) text(v->text), text(v->title);
    if (auto* v = b.as<B::Suggestions>()) {
      check(!v->items.empty());
      for (const auto& s : v->items) text(s);
    }
  }
  (void)tethra::ViewBlocks::plainText(blocks);
  auto lead = tethra::ViewBlocks::lead(input);
  check(lead.has_value() == (!blocks.empty() && std::any_of(blocks.begin(), blocks.end(), [](const B& b) {
                               return b.as<B::Lead>() != nullptr;
                             })));
  return 0;
}
