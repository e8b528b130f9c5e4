#pragma once
// A viewer's request for the caret and selection of the focused text field ("text_caret").
#include <cstdint>
#include <optional>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct TextCaretRequest {
  int64_t seq = 1;      // above 0, echoed in the answer
  int64_t delayMs = 0;  // 0 ... longestDelayMs

  static constexpr int64_t longestDelayMs = 600;

  TextCaretRequest() = default;
  // Clamps the delay into 0 ... 600 ms.
  TextCaretRequest(int64_t seq, int64_t delayMs);

  // "seq" an integer above 0 (required); "op" text, "read" by default and the only operation
  // there is (a value that is not text counts as "read"); "delay" integer milliseconds, 0 when
  // absent or not an integer, clamped into 0 ... 600.
  static std::optional<TextCaretRequest> decode(const boost::json::object& message);

  bool operator==(const TextCaretRequest&) const = default;
};

}  // namespace corvane
