#pragma once
// Gives a transport that pushes incoming messages the pull-style `receive` of
// MirrorLink. The transport calls `arrive` and `fail` from its own threads;
// the client calls `receive`. Every receiver is called on the mailbox's own
// serial delivery queue, never on the calling thread and never under the lock,
// in the order the hand-offs were made: messages in arrival order, the failure
// after the last message that arrived before it. The queue runs on a thread of
// its own at the user-initiated level, so a receiver is also let go there: what
// it holds must be safe to end on any thread (the client's receivers hold their
// client and link weakly). The mailbox stops its queue when it goes, after the
// delivery under way; receivers handed over but not called yet are dropped.
#include <atomic>
#include <deque>
#include <functional>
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
  // What a bounded mailbox holds for its user at most: messages and their
  // bytes, and video frames and their bytes counted apart. When either bound is
  // reached `arrive` tells the transport to stop reading until the user has
  // taken half of what it held (its peer is then held back by the transport's
  // own flow control). Nothing is ever dropped: every message that arrives is
  // queued and delivered in order. A message alone is held whatever its size.
  struct Bound {
    std::size_t messages = 1024;
    std::size_t bytes = 8 * 1024 * 1024;
    std::size_t videoFrames = 120;
    std::size_t videoBytes = 24 * 1024 * 1024;
  };
  // The delivery queue is a new serial queue named "vorn.link." + label at the
  // user-initiated level; while time is virtual it runs on `ctx`, which the
  // test's driver runs. Without a bound everything that arrives is held.
  MirrorLinkMailbox(boost::asio::io_context& ctx, std::string label, std::optional<Bound> bound = std::nullopt);
  ~MirrorLinkMailbox();
  MirrorLinkMailbox(const MirrorLinkMailbox&) = delete;
  MirrorLinkMailbox& operator=(const MirrorLinkMailbox&) = delete;

  const std::string& queueName() const { return queueName_; }
  // Whether receivers run on the delivery queue's own thread (not while time is virtual).
  bool deliversOnOwnThread() const;
  // Waits until every receiver handed over so far, and every one those hand
  // over in turn, has been called. Never from a receiver. Without a thread of
  // its own the queue runs on `ctx`, which the caller runs instead.
  void drain();

  // Every incoming message; queued when nobody waits, even after a failure.
  // False once the mailbox holds its bound: the transport reads no further
  // until `room` is called.
  bool arrive(MirrorLinkMessage message);
  // Called when a transport told to stop may read again, on the thread of the
  // `receive` that made room, outside the lock. Set before the first arrival.
  void onRoom(std::function<void()> room) { room_ = std::move(room); }

  // What is held now, for tests and the log.
  struct Held {
    std::size_t messages = 0, bytes = 0, videoFrames = 0, videoBytes = 0;
  };
  Held held() const;
  // The link failed or closed; only the first failure counts.
  void fail(LinkError error);
  // The pull operation. A receiver that was already waiting is replaced and never called.
  void receive(LinkReceiver receiver);

 private:
  struct State {
    std::deque<MirrorLinkMessage> queued;
    LinkReceiver waiting;
    std::optional<LinkError> failure;
    Held held;
    bool stopped = false;
  };
  struct Delivery;
  void hand(LinkReceiver receiver, LinkReceipt result);
  void count(const MirrorLinkMessage& message, bool add);
  // Under the lock: whether what is held has reached a bound, or is back to half of each.
  bool full() const;
  bool halfEmpty() const;

  std::string queueName_;
  std::optional<Bound> bound_;
  std::function<void()> room_;
  mutable std::mutex lock_;
  State state_;
  std::atomic<uint64_t> handed_{0};
  std::unique_ptr<Delivery> delivery_;
};

}  // namespace tethra
