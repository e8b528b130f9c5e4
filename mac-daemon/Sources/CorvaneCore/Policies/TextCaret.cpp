#include "CorvaneCore/Policies/TextCaret.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

TextCaretRequest::TextCaretRequest(int64_t seq, int64_t delayMs)
    : seq(seq), delayMs(std::clamp<int64_t>(delayMs, 0, longestDelayMs)) {}

std::optional<TextCaretRequest> TextCaretRequest::decode(const boost::json::object& message) {
  auto seq = jr::integer(message, "seq");
  if (!seq || *seq <= 0) return std::nullopt;
  if (auto op = jr::text(message, "op"); op && *op != "read") return std::nullopt;
  return TextCaretRequest(*seq, jr::integer(message, "delay").value_or(0));
}

}  // namespace corvane
