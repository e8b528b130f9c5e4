#pragma once
// The live text of transcript lines that the assistant is still streaming.
// Pieces grow here instead of in the transcript, so a piece costs its own
// length and never a copy or comparison of the whole conversation.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tethra {

struct StreamedText {
  std::set<int64_t> ids;                // lines being streamed
  std::map<int64_t, std::string> texts;  // their text so far

  // Line `id` streams from `text` on.
  void begin(int64_t id, std::string text);
  // Appends to line `id`; nothing when it holds no text for it.
  void append(int64_t id, std::string_view piece);
  // Line `id` stops streaming; its text, or nothing when it held none.
  std::optional<std::string> end(int64_t id);
  // The text of line `id` so far, or none when it holds none.
  const std::string* text(int64_t id) const;
  // Nothing streams any more.
  void clear();
  bool streams(int64_t id) const { return ids.count(id) > 0; }
  friend bool operator==(const StreamedText&, const StreamedText&) = default;
};

}  // namespace tethra
