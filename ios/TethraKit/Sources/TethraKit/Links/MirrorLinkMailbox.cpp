#include "TethraKit/Links/MirrorLinkMailbox.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "CorvaneCore/Link/Frames.h"

namespace tethra {

namespace mirror_link_mailbox_detail {

struct VideoFrame {
  int tab = 0;
  bool keyframe = false;
};

// A video frame is told by its header alone; its payload is not read.
std::optional<VideoFrame> videoFrame(const MirrorLinkMessage& m) {
  if (m.kind != MirrorLinkMessage::Kind::data || m.data.size() < corvane::FrameHeader::length) return std::nullopt;
  if (m.data[0] != corvane::FrameHeader::magic || m.data[2] != static_cast<uint8_t>(corvane::FrameKind::video))
    return std::nullopt;
  return VideoFrame{m.data[1], (m.data[3] & corvane::VideoFrameFlags::keyframe) != 0};
}

std::size_t sizeOf(const MirrorLinkMessage& m) { return m.text.size() + m.data.size(); }

}  // namespace mirror_link_mailbox_detail

namespace mlmd = mirror_link_mailbox_detail;

struct MirrorLinkMailbox::Delivery {
  explicit Delivery(boost::asio::io_context& ctx) : strand(boost::asio::make_strand(ctx)) {}
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
};

MirrorLinkMailbox::MirrorLinkMailbox(boost::asio::io_context& ctx, std::string label, std::optional<Bound> bound)
    : queueName_("vorn.link." + label), bound_(bound), delivery_(std::make_unique<Delivery>(ctx)) {}

MirrorLinkMailbox::~MirrorLinkMailbox() = default;

void MirrorLinkMailbox::hand(LinkReceiver receiver, LinkReceipt result) {
  boost::asio::post(delivery_->strand,
                    [receiver = std::move(receiver), result = std::move(result)]() mutable { receiver(std::move(result)); });
}

MirrorLinkMailbox::Held MirrorLinkMailbox::held() const {
  std::lock_guard guard(lock_);
  return state_.held;
}

void MirrorLinkMailbox::count(const MirrorLinkMessage& message, bool add) {
  auto& held = state_.held;
  const std::size_t size = mlmd::sizeOf(message);
  const bool video = mlmd::videoFrame(message).has_value();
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

void MirrorLinkMailbox::noteDropped(int tab, int64_t frames) {
  auto& queued = state_.queued;
  if (!queued.empty() && queued.back().droppedFrames > 0 && queued.back().droppedTab == tab) {
    queued.back().droppedFrames += frames;
    return;
  }
  queued.push_back(MirrorLinkMessage::dropped(tab, frames));
  count(queued.back(), true);
}

void MirrorLinkMailbox::dropHeldVideo(int tab) {
  int64_t dropped = 0;
  auto& queued = state_.queued;
  for (auto it = queued.begin(); it != queued.end();) {
    auto frame = mlmd::videoFrame(*it);
    if (!frame || frame->tab != tab) {
      ++it;
      continue;
    }
    count(*it, false);
    it = queued.erase(it);
    ++dropped;
  }
  if (dropped > 0) noteDropped(tab, dropped);
}

bool MirrorLinkMailbox::admitVideo(int tab, bool keyframe, std::size_t size, bool& ask) {
  auto& awaiting = state_.awaitingKeyframe;
  if (awaiting.contains(tab)) {
    if (!keyframe) {
      noteDropped(tab, 1);
      return false;
    }
    awaiting.erase(tab);
  }
  const auto fits = [&] {
    const auto& held = state_.held;
    return held.videoFrames == 0 ||
           (held.videoFrames < bound_->videoFrames && held.videoBytes + size <= bound_->videoBytes);
  };
  if (fits()) return true;
  // The tab's held frames are older than this one: a keyframe replaces them;
  // after a frame that needs them, nothing of the tab plays until its next keyframe.
  dropHeldVideo(tab);
  if (!keyframe) {
    noteDropped(tab, 1);
    awaiting.insert(tab);
    ask = true;
    return false;
  }
  if (fits()) return true;
  // Frames of other tabs fill the room: they go too, and each of those tabs
  // starts again from a keyframe.
  std::set<int> others;
  for (const auto& m : state_.queued)
    if (auto frame = mlmd::videoFrame(m)) others.insert(frame->tab);
  for (int other : others) {
    dropHeldVideo(other);
    awaiting.insert(other);
    ask = true;
  }
  return true;
}

bool MirrorLinkMailbox::arrive(MirrorLinkMessage message) {
  LinkReceiver receiver;
  LinkReceipt result;
  bool ask = false, room = true;
  {
    std::lock_guard guard(lock_);
    bool admitted = true;
    if (bound_)
      if (auto frame = mlmd::videoFrame(message)) admitted = admitVideo(frame->tab, frame->keyframe, mlmd::sizeOf(message), ask);
    if (admitted) {
      count(message, true);
      state_.queued.push_back(std::move(message));
    }
    // A waiting receiver means nothing was queued before: it takes the first entry now.
    if (state_.waiting && !state_.queued.empty()) {
      receiver = std::move(state_.waiting);
      state_.waiting = nullptr;
      count(state_.queued.front(), false);
      result = std::move(state_.queued.front());
      state_.queued.pop_front();
    }
    if (bound_ && (state_.held.messages >= bound_->messages || state_.held.bytes >= bound_->bytes))
      state_.stopped = true;
    room = !state_.stopped;
  }
  if (ask && askKeyframe_) askKeyframe_();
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
      if (state_.stopped && state_.held.messages <= bound_->messages / 2 && state_.held.bytes <= bound_->bytes / 2) {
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
