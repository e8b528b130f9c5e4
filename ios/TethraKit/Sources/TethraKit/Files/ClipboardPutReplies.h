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

// Where an image upload goes after one part's answer: on from the offset the
// Mac names (an offset at or past the image's end ends the upload), except a
// negative one. An answer that does not take the part sent ("out_of_order", or
// a "next" not past the part's offset) sends the upload on from where the Mac
// says too, but only so many times in a row: a Mac that keeps naming one offset
// would otherwise be sent the same part for ever.
struct ClipboardUploadStep {
  enum class Kind { goOn, refused, malformed };
  Kind kind = Kind::malformed;
  int64_t offset = 0;  // goOn: where the next part starts
  int outOfOrder = 0;  // goOn: answers in a row so far that did not take the part sent
  std::string reason;  // refused: the Mac's error
  static ClipboardUploadStep after(const ClipboardPutAnswer& answer, int64_t sentOffset, int outOfOrderSoFar,
                                   int outOfOrderLimit);
  friend bool operator==(const ClipboardUploadStep&, const ClipboardUploadStep&) = default;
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
