#pragma once
// A device's request that did not decode, read just far enough to answer it.
// Most malformed input is dropped unanswered, but a device that asked to open
// an item, to upload a part or to open a terminal waits for a reply that
// would never come; when the message says what it asked for and carries the
// id its reply echoes, it gets a refusal instead of silence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct UnreadRequest {
  enum class Kind { openItem, filePut, terminalOpen };

  static constexpr std::string_view noPath = "the request names no path";
  static constexpr std::string_view unreadPart = "bad_part";
  static constexpr std::string_view badSize = "the terminal size must be 2 to 500 columns and 2 to 300 lines";
  static constexpr std::string_view unreadTerminal = "the terminal request could not be read";

  Kind kind = Kind::openItem;
  // The id the answer echoes; empty for an open_item sent without one.
  std::string id;
  std::string reason;

  // Nothing for bytes that are no JSON object, for any other type, and for a
  // file_put or terminal open without its id.
  static std::optional<UnreadRequest> of(std::string_view bytes);

  bool operator==(const UnreadRequest&) const = default;
};

}  // namespace corvane
