#include "CorvaneEngine/Iroh/IrohLink.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <limits>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Link/HelloGate.h"

namespace corvane {

TunnelTimer makeTunnelTimer(boost::asio::io_context& ctx) {
  auto ex = ctx.get_executor();
  return [ex](HostClock::duration d, std::function<void()> fn) -> std::function<void()> {
    auto handle = std::make_shared<Scheduled>(schedule(ex, d, std::move(fn)));
    return [handle] { handle->cancel(); };
  };
}

std::shared_ptr<IrohLink> IrohLink::make(std::shared_ptr<TunnelConnection> connection,
                                         std::shared_ptr<TunnelStream> stream, std::optional<std::string> peer,
                                         HostClock::time_point helloBy, std::function<void(bool)> onSettled,
                                         TunnelTimer timer) {
  return std::shared_ptr<IrohLink>(new IrohLink(std::move(connection), std::move(stream), std::move(peer), helloBy,
                                                std::move(onSettled), std::move(timer)));
}

IrohLink::IrohLink(std::shared_ptr<TunnelConnection> connection, std::shared_ptr<TunnelStream> stream,
                   std::optional<std::string> peer, HostClock::time_point helloBy, std::function<void(bool)> onSettled,
                   TunnelTimer timer)
    : connection_(std::move(connection)),
      stream_(std::move(stream)),
      peer_(std::move(peer)),
      timer_(std::move(timer)),
      onSettled_(std::move(onSettled)),
      helloBy_(helloBy) {}

void IrohLink::start(ViewerLinkEvents events) {
  {
    std::lock_guard g(lock_);
    if (started_ || closed_) return;
    started_ = true;
    events_ = std::move(events);
  }
  std::weak_ptr<IrohLink> weak = weak_from_this();
  auto wait = helloBy_ - HostClock::now();
  auto cancelDeadline = timer_(std::max(wait, HostClock::duration::zero()), [weak] {
    auto self = weak.lock();
    if (!self) return;
    bool accepted;
    {
      std::lock_guard g(self->lock_);
      accepted = self->helloDone_;
    }
    if (!accepted) self->finish();
  });
  bool lateClose = false;
  {
    std::lock_guard g(lock_);
    if (closed_) lateClose = true;
    else cancels_.push_back(std::move(cancelDeadline));
  }
  if (lateClose) {
    cancelDeadline();
    return;
  }
  readNext();
  pump();
}

void IrohLink::readNext() {
  std::weak_ptr<IrohLink> weak = weak_from_this();
  stream_->read(readLimit, [weak](std::optional<std::vector<uint8_t>> chunk) {
    if (auto self = weak.lock()) self->onChunk(std::move(chunk));
  });
}

void IrohLink::onChunk(std::optional<std::vector<uint8_t>> chunk) {
  if (!chunk || chunk->empty()) {
    finish();
    return;
  }
  IrohFrameReader::Pushed pushed;
  std::shared_ptr<DeviceReadBudget::Share> budget;
  std::size_t holding = 0;
  {
    std::lock_guard g(lock_);
    if (closed_) return;
    pushed = reader_.push(*chunk);
    budget = budget_;
    holding = reader_.buffered();
  }
  if (!pushed.ok()) {
    finish();
    return;
  }
  // What arrived counts against the device's budget until it was handed on; a device whose other
  // links leave no room for it has the link finished, as for a frame past the limit.
  if (budget) {
    for (const auto& frame : pushed.frames) holding += frame.payload.size();
    if (!budget->hold(holding)) {
      finish();
      return;
    }
  }
  for (auto& frame : pushed.frames) {
    HelloGate::Admission admission{HelloGate::Fate::close, {}};
    std::optional<ViewerLinkEvents> events;
    {
      std::lock_guard g(lock_);
      if (!closed_) admission = HelloGate::admission(frame, helloSeen_, helloDone_);
      helloSeen_ = true;
      events = events_;
    }
    if (!events) {
      finish();
      return;
    }
    switch (admission.fate) {
      case HelloGate::Fate::deliver: {
        std::string_view payload(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
        events->received(payload, true, true);
        break;
      }
      case HelloGate::Fate::alive:
        events->received(std::nullopt, false, true);
        break;
      case HelloGate::Fate::answer: {
        events->received(std::nullopt, false, true);
        TunnelBytes bytes;
        bytes.head = admission.reply.encoded();
        enqueue(std::move(bytes), nullptr);
        break;
      }
      case HelloGate::Fate::drop:
        break;
      case HelloGate::Fate::close:
        finish();
        return;
    }
  }
  if (budget) {
    std::optional<std::size_t> left;
    {
      std::lock_guard g(lock_);
      if (!closed_) left = reader_.buffered();
    }
    if (left) budget->hold(*left);
  }
  if (!isClosed()) readNext();
}

void IrohLink::send(LinkMessage message, ViewerLinkOpcode opcode, std::function<void()> processed) {
  bool ended;
  {
    std::lock_guard g(lock_);
    ended = closed_ || writesLost_;
  }
  if (ended) {
    if (processed) processed();
    return;
  }
  IrohFrameKind kind = opcode == ViewerLinkOpcode::text     ? IrohFrameKind::text
                       : opcode == ViewerLinkOpcode::binary ? IrohFrameKind::binary
                                                            : IrohFrameKind::ping;
  // Header and head in one buffer; the shared body follows without a copy.
  std::size_t length = message.size();
  TunnelBytes bytes;
  bytes.head.reserve(IrohFrame::headerBytes + message.head.size());
  bytes.head.push_back(static_cast<uint8_t>(length >> 24));
  bytes.head.push_back(static_cast<uint8_t>(length >> 16));
  bytes.head.push_back(static_cast<uint8_t>(length >> 8));
  bytes.head.push_back(static_cast<uint8_t>(length));
  bytes.head.push_back(static_cast<uint8_t>(kind));
  bytes.head.insert(bytes.head.end(), message.head.begin(), message.head.end());
  bytes.body = std::move(message.body);
  enqueue(std::move(bytes), std::move(processed));
}

void IrohLink::enqueue(TunnelBytes bytes, std::function<void()> completion) {
  bool closedNow;
  {
    std::lock_guard g(lock_);
    closedNow = closed_ || writesLost_;
    if (!closedNow) outbox_.push_back({std::move(bytes), std::move(completion)});
  }
  if (closedNow) {
    if (completion) completion();
    return;
  }
  pump();
}

// The writer: one write in flight, entries in the order they were queued.
void IrohLink::pump() {
  Outgoing next;
  {
    std::lock_guard g(lock_);
    if (!started_ || writing_ || closed_ || writesLost_ || outbox_.empty()) return;
    writing_ = true;
    next = std::move(outbox_.front());
    outbox_.pop_front();
  }
  std::weak_ptr<IrohLink> weak = weak_from_this();
  auto completion = std::make_shared<std::function<void()>>(std::move(next.completion));
  stream_->writeAll(std::move(next.bytes), [weak, completion](bool ok) {
    if (*completion) (*completion)();
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard g(self->lock_);
      self->writing_ = false;
    }
    if (!ok) {
      self->loseWrites();
      return;
    }
    self->pump();
  });
}

void IrohLink::loseWrites() {
  std::deque<Outgoing> dropped;
  {
    std::lock_guard g(lock_);
    if (closed_ || writesLost_) return;
    writesLost_ = true;
    dropped = std::move(outbox_);
    outbox_.clear();
  }
  for (auto& d : dropped) {
    if (d.completion) d.completion();
  }
  std::weak_ptr<IrohLink> weak = weak_from_this();
  auto cancelGrace = timer_(closeGrace, [weak] {
    if (auto self = weak.lock()) self->finish();
  });
  bool lateClose;
  {
    std::lock_guard g(lock_);
    lateClose = closed_;
    if (!lateClose) cancels_.push_back(cancelGrace);
  }
  if (lateClose) cancelGrace();
}

void IrohLink::cancel(bool abruptly) {
  if (abruptly || isClosed()) {
    finish();
    return;
  }
  std::weak_ptr<IrohLink> weak = weak_from_this();
  auto cancelGrace = timer_(closeGrace, [weak] {
    if (auto self = weak.lock()) self->finish();
  });
  {
    std::lock_guard g(lock_);
    cancels_.push_back(cancelGrace);
  }
  TunnelBytes bytes;
  bytes.head = IrohFrame(IrohFrameKind::close, {}).encoded();
  enqueue(std::move(bytes), [weak] {
    if (auto self = weak.lock()) self->finish();
  });
}

void IrohLink::finish() {
  std::optional<ViewerLinkEvents> events;
  std::vector<std::function<void()>> cancels;
  std::deque<Outgoing> dropped;
  std::shared_ptr<DeviceReadBudget::Share> budget;
  bool wasStarted, helloWasDone;
  {
    std::lock_guard g(lock_);
    if (closed_) return;
    closed_ = true;
    events = events_;
    cancels = std::move(cancels_);
    cancels_.clear();
    dropped = std::move(outbox_);
    outbox_.clear();
    wasStarted = started_;
    helloWasDone = helloDone_;
    budget = std::move(budget_);
    budget_.reset();
  }
  // The device's budget no longer counts this link.
  if (budget) budget->release();
  // Messages that will never be written still count as processed, so that a
  // sender counting its unsent frames is never left waiting.
  for (auto& d : dropped) {
    if (d.completion) d.completion();
  }
  if (!events && !wasStarted) return;
  for (auto& c : cancels) c();
  connection_->close(byeCode, byeReason);
  if (!helloWasDone && onSettled_) onSettled_(false);
  if (events && events->closed) events->closed();
}

void IrohLink::helloAccepted(std::shared_ptr<DeviceReadBudget::Share> budget) {
  {
    std::lock_guard g(lock_);
    if (helloDone_) return;
    helloDone_ = true;
    reader_.limit = IrohFrame::messageLimit;
    if (!closed_) budget_ = std::move(budget);
  }
  if (onSettled_) onSettled_(true);
}

bool IrohLink::isClosed() const {
  std::lock_guard g(lock_);
  return closed_;
}

std::optional<QuicPathReading> IrohLink::selectedPath(const std::vector<TunnelPathInfo>& paths) {
  static constexpr uint64_t top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  auto clamp = [](uint64_t v) { return static_cast<int64_t>(std::min(v, top)); };
  for (const auto& p : paths) {
    if (!p.isSelected) continue;
    return QuicPathReading(p.id, clamp(p.rttMs), clamp(p.cwndBytes), clamp(p.congestionEvents), clamp(p.lostPackets),
                           p.isRelay, p.isRelay ? std::optional<std::string>(p.remoteAddress) : std::nullopt);
  }
  return std::nullopt;
}

TransferSample IrohLink::sample(const TunnelConnectionStats& previous, const TunnelConnectionStats& current,
                                const std::optional<QuicPathReading>& previousPath,
                                const std::optional<QuicPathReading>& currentPath, int64_t rttMs) {
  TransferSample s;
  s.sentBytes = std::max<int64_t>(0, current.udpBytesSent - previous.udpBytesSent);
  s.retransmittedBytes = std::max<int64_t>(0, current.lostBytes - previous.lostBytes);
  s.smoothedRttMs = rttMs;
  s.minimumRttMs = rttMs;
  s.transport = TransferTransport::quic;
  if (currentPath) s.quicPath = QuicPathSample::between(previousPath ? &*previousPath : nullptr, *currentPath);
  s.durationMs = std::nullopt;
  return s;
}

void IrohLink::collectTransfer(std::function<void(TransferSample, double)> handler) {
  auto stats = connection_->stats();
  auto current = selectedPath(connection_->paths());
  std::optional<TunnelConnectionStats> previous;
  std::optional<QuicPathReading> previousPath;
  {
    std::lock_guard g(lock_);
    previous = lastStats_;
    previousPath = lastPath_;
    lastStats_ = stats;
    lastPath_ = current;
  }
  if (!previous) return;
  int64_t rtt = connection_->rttMs().value_or(0);
  if (handler) handler(sample(*previous, stats, previousPath, current, rtt), static_cast<double>(rtt) / 1000.0);
}

std::optional<TunnelPath> IrohLink::tunnelPath() const {
  std::vector<TunnelPaths::Candidate> candidates;
  for (const auto& p : connection_->paths()) candidates.push_back({p.isSelected, p.isRelay});
  return TunnelPaths::reading(candidates);
}

}  // namespace corvane
