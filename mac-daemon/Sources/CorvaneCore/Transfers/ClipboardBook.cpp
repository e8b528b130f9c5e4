#include "CorvaneCore/Transfers/ClipboardBook.h"

namespace corvane {

ClipboardBook ClipboardBook::observing(int64_t count) const {
  ClipboardBook next = *this;
  next.observed = count;
  return next;
}

ClipboardBook ClipboardBook::greeting(std::string_view device, int64_t count) const {
  ClipboardBook next = *this;
  next.seen[std::string(device)] = count;
  return next;
}

ClipboardBook ClipboardBook::writing(int64_t count, std::string_view device) const {
  ClipboardBook next = *this;
  next.observed = count;
  next.written = count;
  next.seen[std::string(device)] = count;
  return next;
}

ClipboardAnnouncement ClipboardBook::announcing(int64_t count, const std::vector<std::string>& devices) const {
  ClipboardAnnouncement out{*this, {}};
  out.book.observed = count;
  if (written == count) return out;  // the host's own write: no echo to anyone
  for (const auto& device : devices) {
    auto it = out.book.seen.find(device);
    if (it != out.book.seen.end() && it->second == count) continue;
    out.book.seen[device] = count;
    out.recipients.push_back(device);
  }
  return out;
}

}  // namespace corvane
