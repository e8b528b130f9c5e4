#pragma once
// Gives a transport that pushes incoming messages the pull-style `receive` of
// MirrorLink. The transport calls `arrive` and `fail` from its own threads;
// the client calls `receive`. Every receiver is called on the mailbox's own
// serial delivery queue, never on the calling thread and never under the lock,
// in the order the hand-offs were made: messages in arrival order, the failure
// after the last message that arrived before it.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TethraKit/Links/MirrorLink.h"

namespace boost::asio {
class io_context;
}

namespace tethra {

class MirrorLinkMailbox {
 public:
  // The delivery queue is a new strand of `ctx`, named "vorn.link." + label.
  MirrorLinkMailbox(boost::asio::io_context& ctx, std::string label);
  ~MirrorLinkMailbox();
  MirrorLinkMailbox(const MirrorLinkMailbox&) = delete;
  MirrorLinkMailbox& operator=(const MirrorLinkMailbox&) = delete;

  const std::string& queueName() const { return queueName_; }

  // Every incoming message; queued when nobody waits, even after a failure.
  void arrive(MirrorLinkMessage message);
  // The link failed or closed; only the first failure counts.
  void fail(LinkError error);
  // The pull operation. A receiver that was already waiting is replaced and never called.
  void receive(LinkReceiver receiver);

 private:
  struct State {
    std::deque<MirrorLinkMessage> queued;
    LinkReceiver waiting;
    std::optional<LinkError> failure;
  };
  struct Delivery;
  void hand(LinkReceiver receiver, LinkReceipt result);

  std::string queueName_;
  std::mutex lock_;
  State state_;
  std::unique_ptr<Delivery> delivery_;
};

}  // namespace tethra
