// A past conversation as the Mac sends it: any "lines" and "items" are read or
// skipped without a crash, and the rebuilt lines are numbered 1, 2, 3 ...
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/ArchivedChat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  std::vector<tethra::ConversationLine> lines;
  std::vector<tethra::ArchivedItem> items;
  if (const auto* said = parsed->if_contains("lines"); said && said->is_array())
    for (const auto& v : said->get_array())
      if (const auto* o = v.if_object())
        if (auto l = tethra::ConversationLine::fromJson(*o)) lines.push_back(std::move(*l));
  if (const auto* stored = parsed->if_contains("items"); stored && stored->is_array())
    for (const auto& v : stored->get_array())
      if (const auto* o = v.if_object())
        if (auto i = tethra::ArchivedItem::fromJson(*o)) items.push_back(std::move(*i));
  auto rebuilt = tethra::ArchivedChat::lines(lines, items);
  if (rebuilt.size() < lines.size() || rebuilt.size() > lines.size() + 2 * items.size()) std::abort();
  for (std::size_t i = 0; i < rebuilt.size(); ++i)
    if (rebuilt[i].id != static_cast<int64_t>(i) + 1) std::abort();
  return 0;
}
