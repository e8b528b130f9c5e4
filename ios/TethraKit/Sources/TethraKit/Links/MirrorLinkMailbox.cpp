#include "TethraKit/Links/MirrorLinkMailbox.h"

#include <boost/asio/io_context.hpp>

#include <future>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/Frames.h"

namespace tethra {

namespace mirror_link_mailbox_detail {

// A video frame is told by its header alone; its payload is not read.
bool isVideo(const MirrorLinkMessage& m) {
  return m.kind == MirrorLinkMessage::Kind::data && m.data.size() >= corvane::FrameHeader::length &&
         m.data[0] == corvane::FrameHeader::magic && m.data[2] == static_cast<uint8_t>(corvane::FrameKind::video);
}

std::size_t sizeOf(const MirrorLinkMessage& m) { return m.text.size() + m.data.size(); }

}  // namespace mirror_link_mailbox_detail

namespace mlmd = mirror_link_mailbox_detail;

struct MirrorLinkMailbox::Delivery {
  Delivery(boost::asio::io_context& ctx, const std::string& name)
      : queue(ctx, name, corvane::QueuePriority::userInitiated) {}
  corvane::SerialQueue queue;
};

MirrorLinkMailbox::MirrorLinkMailbox(boost::asio::io_context& ctx, std::string label, std::optional<Bound> bound)
    : queueName_("vorn.link." + label), bound_(bound), delivery_(std::make_unique<Delivery>(ctx, queueName_)) {}

// The queue's thread finishes the delivery under way and is joined (or, when
// the mailbox goes from a receiver, left to end by itself).
MirrorLinkMailbox::~MirrorLinkMailbox() = default;

bool MirrorLinkMailbox::deliversOnOwnThread() const { return delivery_->queue.ownThread(); }

void MirrorLinkMailbox::drain() {
  if (!delivery_->queue.ownThread()) return;
  uint64_t before = 0;
  do {
    before = handed_.load();
    std::promise<void> reached;
    auto done = reached.get_future();
    delivery_->queue.post([&reached] { reached.set_value(); });
    done.wait();
  } while (handed_.load() != before);
}

void MirrorLinkMailbox::hand(LinkReceiver receiver, LinkReceipt result) {
  // The job holds the receiver and its result only, never the mailbox.
  delivery_->queue.post(
      [receiver = std::move(receiver), result = std::move(result)]() mutable { receiver(std::move(result)); });
  // Counted once posted, so that a drain that missed this job sees the count move.
  ++handed_;
}

MirrorLinkMailbox::Held MirrorLinkMailbox::held() const {
  std::lock_guard guard(lock_);
  return state_.held;
}

void MirrorLinkMailbox::count(const MirrorLinkMessage& message, bool add) {
  auto& held = state_.held;
  const std::size_t size = mlmd::sizeOf(message);
  const bool video = mlmd::isVideo(message);
  auto& number = video ? held.videoFrames : held.messages;
  auto& bytes = video ? held.videoBytes : held.bytes;
  if (add) {
    ++number;
    bytes += size;
  } else {
    --number;
    bytes -= size;
  }
}

bool MirrorLinkMailbox::full() const {
  const auto& held = state_.held;
  return held.messages >= bound_->messages || held.bytes >= bound_->bytes || held.videoFrames >= bound_->videoFrames ||
         held.videoBytes >= bound_->videoBytes;
}

bool MirrorLinkMailbox::halfEmpty() const {
  const auto& held = state_.held;
  return held.messages <= bound_->messages / 2 && held.bytes <= bound_->bytes / 2 &&
         held.videoFrames <= bound_->videoFrames / 2 && held.videoBytes <= bound_->videoBytes / 2;
}

bool MirrorLinkMailbox::arrive(MirrorLinkMessage message) {
  LinkReceiver receiver;
  LinkReceipt result;
  bool room = true;
  {
    std::lock_guard guard(lock_);
    if (state_.waiting) {
      // A waiting receiver means nothing is queued: it takes this message now.
      receiver = std::move(state_.waiting);
      state_.waiting = nullptr;
      result = std::move(message);
    } else {
      count(message, true);
      state_.queued.push_back(std::move(message));
      if (bound_ && full()) state_.stopped = true;
    }
    room = !state_.stopped;
  }
  if (receiver) hand(std::move(receiver), std::move(result));
  return room;
}

void MirrorLinkMailbox::fail(LinkError error) {
  LinkReceiver receiver;
  {
    std::lock_guard guard(lock_);
    if (state_.failure) return;
    state_.failure = error;
    if (!state_.queued.empty()) {
      // Queued messages go first; the failure follows them through `receive`.
      state_.waiting = nullptr;
      return;
    }
    receiver = std::move(state_.waiting);
    state_.waiting = nullptr;
  }
  if (receiver) hand(std::move(receiver), std::move(error));
}

void MirrorLinkMailbox::receive(LinkReceiver receiver) {
  LinkReceipt result;
  bool resume = false;
  {
    std::lock_guard guard(lock_);
    if (!state_.queued.empty()) {
      count(state_.queued.front(), false);
      result = std::move(state_.queued.front());
      state_.queued.pop_front();
      if (state_.stopped && halfEmpty()) {
        state_.stopped = false;
        resume = true;
      }
    } else if (state_.failure) {
      result = *state_.failure;
    } else {
      state_.waiting = std::move(receiver);
      return;
    }
  }
  hand(std::move(receiver), std::move(result));
  if (resume && room_) room_();
}

}  // namespace tethra
