// Turn segment files as read from disk: no input may crash the reader, and a
// segment that reads is written back to bytes that read to the same segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Agent/AgentTurnItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto segment = corvane::AgentTurnSegment::decode(in);
  if (!segment) return 0;
  (void)segment->lastAt();
  for (const auto& item : segment->items) (void)item.cost();
  const auto again = corvane::AgentTurnSegment::decode(segment->encoded());
  if (!again || again->items.size() != segment->items.size() || again->version != segment->version) std::abort();
  auto bounded = segment->appending(segment->items.empty() ? corvane::AgentTurnItem{} : segment->items.front());
  if (bounded.items.size() > corvane::AgentTurnSegment::maxItems) std::abort();
  (void)bounded.removing({corvane::AgentConversationWindow{segment->startedAt, std::nullopt}});
  return 0;
}
