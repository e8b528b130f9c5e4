#pragma once
// The live text of transcript lines while the conversation view shows them
// growing: which line ids stream now, and the text of each so far. Lives on
// the client's main strand.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tethra {

struct StreamedText {
  std::set<int64_t> ids;
  std::map<int64_t, std::string> texts;

  // Starts streaming line `id` with `text`.
  void begin(int64_t id, std::string text);
  // Adds `piece` to line `id`'s text; nothing when the line is not held.
  void append(int64_t id, const std::string& piece);
  // Stops streaming line `id` and hands back its text, if any.
  std::optional<std::string> end(int64_t id);
  friend bool operator==(const StreamedText&, const StreamedText&) = default;
};

}  // namespace tethra
