#pragma once
// The image parts of clipboard uploads waiting for the Mac's answer, keyed by
// the upload id, "@" and the part's offset. The Mac's answer names the upload
// only; an upload has one part in flight, so that part takes it.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Files/FindReplies.h"

namespace tethra {

// How many bytes of the upload the Mac holds, and its refusal when it gave one.
struct ClipboardPutAnswer {
  int64_t next = 0;
  std::optional<std::string> error;
  // Needs an integer "next"; "error" when it is text.
  static std::optional<ClipboardPutAnswer> fromJson(const boost::json::object& answer);
  friend bool operator==(const ClipboardPutAnswer&, const ClipboardPutAnswer&) = default;
};

class ClipboardPutReplies : public ReplyWaiters<ClipboardPutAnswer, AgentFileError> {
 public:
  ClipboardPutReplies();
  static std::string key(const std::string& uploadId, int64_t offset);
  // Resumes the waiting part of the answer's upload; false when the answer lacks a text "id" or
  // an integer "next", or no part of that upload waits.
  bool resolvePart(const boost::json::object& answer);
};

}  // namespace tethra
