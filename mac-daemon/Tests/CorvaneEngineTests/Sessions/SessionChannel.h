#pragma once
// A recording channel for the session components' tests: every broadcast is
// recorded as a send to each authenticated connection it reaches (so a test
// reads one list of what each viewer received), the remote address of each
// link is settable, and connections can be forgotten as the server would
// when they close.
#include <mutex>
#include <set>
#include <vector>

#include "LinkChannel.h"

namespace corvane::test {

class SessionChannel final : public LinkChannel {
 public:
  void broadcastText(const ServerMessage& m, const std::set<ViewerId>& e) override {
    for (ViewerId id : authedIDs())
      if (!e.count(id)) rec.send(id, m);
  }
  std::vector<ViewerId> authedIDs() const override {
    std::vector<ViewerId> out;
    for (ViewerId id : rec.authedIDs())
      if (!closed(id)) out.push_back(id);
    return out;
  }
  // The link closed: it is no longer authenticated, local or accountless.
  void close(ViewerId id) {
    std::lock_guard l(closedLock_);
    closed_.insert(id);
  }
  bool isAuthed(ViewerId id) const override { return !closed(id) && rec.isAuthed(id); }
  bool isLocal(ViewerId id) const override { return !closed(id) && rec.isLocal(id); }
  std::vector<ViewerId> localIDs() const override {
    std::vector<ViewerId> out;
    for (ViewerId id : rec.localIDs())
      if (!closed(id)) out.push_back(id);
    return out;
  }

 private:
  bool closed(ViewerId id) const {
    std::lock_guard l(closedLock_);
    return closed_.count(id) > 0;
  }

  mutable std::mutex closedLock_;
  std::set<ViewerId> closed_;
};

}  // namespace corvane::test
