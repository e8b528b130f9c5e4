#include "TethraKit/Files/ClipboardPutReplies.h"

namespace tethra {

std::optional<ClipboardPutAnswer> ClipboardPutAnswer::fromJson(const boost::json::object& answer) {
  auto next = hm::intAt(answer, "next");
  if (!next) return std::nullopt;
  return ClipboardPutAnswer{*next, hm::textAt(answer, "error")};
}

ClipboardUploadStep ClipboardUploadStep::after(const ClipboardPutAnswer& answer, int64_t sentOffset,
                                               int outOfOrderSoFar, int outOfOrderLimit) {
  const bool refusedOutOfOrder = answer.error == "out_of_order";
  if (answer.error && !refusedOutOfOrder) return {Kind::refused, 0, 0, *answer.error};
  if (answer.next < 0) return {};
  if (refusedOutOfOrder || answer.next <= sentOffset) {
    if (outOfOrderSoFar + 1 >= outOfOrderLimit) return {};
    return {Kind::goOn, answer.next, outOfOrderSoFar + 1, {}};
  }
  return {Kind::goOn, answer.next, 0, {}};
}

namespace clipboard_put_detail {
std::variant<ClipboardPutAnswer, AgentFileError> read(const boost::json::object& answer) {
  if (auto read = ClipboardPutAnswer::fromJson(answer)) return *read;
  return AgentFileError::malformed();
}
}  // namespace clipboard_put_detail

ClipboardPutReplies::ClipboardPutReplies() : ReplyWaiters(&clipboard_put_detail::read) {}

std::string ClipboardPutReplies::key(const std::string& uploadId, int64_t offset) {
  return uploadId + "@" + std::to_string(offset);
}

bool ClipboardPutReplies::resolvePart(const boost::json::object& answer) {
  auto id = hm::textAt(answer, "id");
  if (!id || !ClipboardPutAnswer::fromJson(answer)) return false;
  auto key = state().firstKey(*id + "@");
  return key && state().resolveKey(*key, answer);
}

}  // namespace tethra
