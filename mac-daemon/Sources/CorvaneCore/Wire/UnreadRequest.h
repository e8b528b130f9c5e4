#pragma once
// A device's request that did not decode, read just far enough to answer it.
// Most malformed input is dropped unanswered, but a device that asked to open
// an item, to upload or fetch a part, to change or shelve a file or to open a
// terminal waits for a reply that would never come; when the message says
// what it asked for and carries the id its reply echoes, it gets a refusal
// instead of silence. Text holding a lone UTF-16 surrogate escape is no JSON
// the decoder takes; it is read here with each lone half as U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct UnreadRequest {
  enum class Kind { openItem, filePut, filePart, fileOp, shelve, terminalOpen, hello };

  static constexpr std::string_view noPath = "the request names no path";
  static constexpr std::string_view unreadPart = "bad_part";
  static constexpr std::string_view badSize = "the terminal size must be 2 to 500 columns and 2 to 300 lines";
  static constexpr std::string_view unreadTerminal = "the terminal request could not be read";
  static constexpr std::string_view badOffset = "the part offset must be a whole number of at least 0";
  static constexpr std::string_view badLength = "the part length must be a whole number of at least 1";
  static constexpr std::string_view unreadFileRequest = "the file request could not be read";
  // A hello that holds a lone surrogate escape: a device would otherwise wait out the hello's deadline unanswered.
  static constexpr std::string_view unreadHello = "the hello could not be read: it holds a lone UTF-16 surrogate escape";

  Kind kind = Kind::openItem;
  // The id the answer echoes; empty for an open_item sent without one.
  std::string id;
  std::string reason;
  // The offset a file part's refusal echoes (0 when the request's own is unreadable).
  int64_t offset = 0;

  // Nothing for bytes that are no JSON object, for any other type, and for a
  // file_put, file_fetch, file_op, shelve or terminal open without its id. A
  // hello is answered only when a lone surrogate escape alone kept it unread.
  static std::optional<UnreadRequest> of(std::string_view bytes);

  // The JSON text with every lone surrogate escape (a high half not followed
  // by a low one, or a low half alone) written as \ufffd; nothing when the
  // text holds none.
  static std::optional<std::string> withoutLoneSurrogates(std::string_view json);

  bool operator==(const UnreadRequest&) const = default;
};

}  // namespace corvane
