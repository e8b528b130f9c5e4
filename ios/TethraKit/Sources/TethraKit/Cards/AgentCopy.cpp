#include "TethraKit/Cards/AgentCopy.h"

#include "CorvaneCore/Async.h"
#include "platform/Pasteboard.h"

namespace tethra {

void AgentClipboard::put(platform::Pasteboard& pasteboard, const std::string& text) {
  pasteboard.clearContents();
  pasteboard.writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, text}}}});
}

AgentCopyButtonModel::AgentCopyButtonModel(std::string text, std::shared_ptr<platform::Pasteboard> pasteboard,
                                           boost::asio::any_io_executor main)
    : text_(std::move(text)), pasteboard_(std::move(pasteboard)), main_(std::move(main)) {}

std::shared_ptr<AgentCopyButtonModel> AgentCopyButtonModel::make(std::string text,
                                                                 std::shared_ptr<platform::Pasteboard> pasteboard,
                                                                 boost::asio::any_io_executor main) {
  return std::make_shared<AgentCopyButtonModel>(std::move(text), std::move(pasteboard), std::move(main));
}

void AgentCopyButtonModel::tap() {
  if (pasteboard_) AgentClipboard::put(*pasteboard_, text_);
  copied_ = true;
  // Each tap has its own reset and none is cancelled, so the first one ends the confirmation. The
  // wait counts the device's sleep: a confirmation the device slept through is over when it wakes.
  (void)corvane::scheduleCountingSleep(main_, AgentClipboard::copiedFor, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->copied_ = false;
  });
}

}  // namespace tethra
