#include "CorvaneCore/Agent/AgentConversationText.h"

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane::AgentConversationText {

std::optional<std::string> query(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  auto t = records::trimmed(*raw);
  if (t.empty()) return std::nullopt;
  if (t.size() > longestQuery) return jr::graphemePrefix(t, longestQuery);
  return std::string(t);
}

}  // namespace corvane::AgentConversationText
