#include "CorvaneEngine/Agent/AgentLineBuffer.h"

#include "CorvaneCore/Terminal/TerminalText.h"

namespace corvane {

LineBuffer::Cut LineBuffer::append(std::string_view bytes) {
  Cut cut;
  std::lock_guard guard(lock_);
  while (!bytes.empty()) {
    if (dropping_) {
      auto nl = bytes.find('\n');
      if (nl == std::string_view::npos) return cut;
      bytes.remove_prefix(nl + 1);
      dropping_ = false;
      continue;
    }
    // Only the new bytes are searched: what is pending holds no line feed.
    auto nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      if (pending_.size() + bytes.size() > limit_) {
        pending_.clear();
        pending_.shrink_to_fit();
        dropping_ = true;
        ++cut.dropped;
        return cut;
      }
      pending_.append(bytes);
      return cut;
    }
    if (pending_.size() + nl > limit_) {
      // The line ends in this chunk but is already too long: dropped whole.
      pending_.clear();
      pending_.shrink_to_fit();
      ++cut.dropped;
    } else {
      pending_.append(bytes.substr(0, nl));
      if (keepEmpty_ || !pending_.empty()) cut.lines.push_back(TerminalText::repaired(pending_));
      pending_.clear();
    }
    bytes.remove_prefix(nl + 1);
  }
  return cut;
}

}  // namespace corvane
