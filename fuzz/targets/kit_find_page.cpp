// The device's reading of a folder page and of its entries: no JSON object may
// crash the readers or the texts an entry shows, and what they keep must hold
// together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Files/FindChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  using namespace tethra;
  auto read = FindPage::reply(*parsed);
  if (auto* error = std::get_if<FindError>(&read); error && error->text().empty()) std::abort();
  auto* page = std::get_if<FindPage>(&read);
  if (!page) return 0;
  if (!parsed->contains("total") && page->total != static_cast<int64_t>(page->items.size())) std::abort();
  for (const auto& item : page->items) {
    if (item.name.empty() || item.path.empty()) std::abort();
    if (FindItem::kindFromWire(FindItem::wireText(item.kind)) != item.kind) std::abort();
    if (auto used = item.used(); used && *used < 0) std::abort();
    if (item.sizeText().empty() || item.modifiedText().empty()) std::abort();
    (void)item.detailText();
    auto renamed = item.renamed("x");
    if (renamed.capacity || renamed.available || renamed.name != "x") std::abort();
    if (item.moved("/y/z").name != "z") std::abort();
  }
  return 0;
}
