#include "CorvaneCore/Link/HelloGate.h"

#include <algorithm>
#include <limits>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

HelloGate::Verdict HelloGate::verdict(std::string_view peer, bool known, Instant now) const {
  if (auto f = failures_.find(std::string(peer)); f != failures_.end() && f->second.until > now) {
    return BackingOff{f->second.until};
  }
  if (known) return Admit{};
  int samePeer = 0;
  int strangers = 0;
  for (const auto& [link, p] : links_) {
    if (p.peer == peer) ++samePeer;
    if (!p.known) ++strangers;
  }
  if (samePeer >= maxPerPeer) return TooMany{};
  return strangers < maxPending ? Verdict{Admit{}} : Verdict{TooMany{}};
}

HelloGate HelloGate::admitting(const std::string& link, const std::string& peer, bool known) const {
  HelloGate g = *this;
  g.links_[link] = Pending{peer, known};
  return g;
}

HelloGate HelloGate::releasing(const std::string& link) const {
  HelloGate g = *this;
  g.links_.erase(link);
  return g;
}

HelloGate HelloGate::helloAccepted(const std::string& peer) const {
  HelloGate g = *this;
  g.failures_.erase(peer);
  return g;
}

HelloGate HelloGate::tokenRejected(const std::string& peer, Instant now) const {
  HelloGate g = *this;
  const auto forgetBefore = now - std::chrono::duration_cast<Instant::duration>(forgetAfter);
  std::erase_if(g.failures_, [&](const auto& kv) { return kv.second.until <= forgetBefore; });
  int64_t count = 1;
  if (auto f = g.failures_.find(peer); f != g.failures_.end()) {
    count = f->second.count < std::numeric_limits<int64_t>::max() ? f->second.count + 1 : f->second.count;
  }
  g.failures_[peer] = FailureRecord{count, now + std::chrono::duration_cast<Instant::duration>(backoff(count))};
  return g;
}

HelloGate::Seconds HelloGate::backoff(int64_t n) {
  if (n <= 0) return Seconds{0};
  // The exponent is capped before shifting, so a huge count cannot overflow.
  const int64_t exponent = std::min<int64_t>(n - 1, maxBackoffExponent);
  const double s = static_cast<double>(int64_t{1} << exponent);
  return Seconds{std::min(s, maxBackoff.count())};
}

bool HelloGate::isHello(const IrohFrame& frame) {
  if (frame.kind != IrohFrameKind::text) return false;
  auto o = jr::parseObject(
      std::string_view(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size()));
  if (!o) return false;
  if (jr::text(*o, "type") != std::optional<std::string_view>("hello")) return false;
  return jr::nonEmptyText(*o, "token") || jr::nonEmptyText(*o, "proof");
}

HelloGate::Admission HelloGate::admission(const IrohFrame& frame, bool helloSeen, bool helloDone) {
  if (frame.kind == IrohFrameKind::close) return {Fate::close, {}};
  if (!helloSeen) return {isHello(frame) ? Fate::deliver : Fate::close, {}};
  if (!helloDone) return {Fate::drop, {}};
  switch (frame.kind) {
    case IrohFrameKind::pong:
      return {Fate::alive, {}};
    case IrohFrameKind::text:
    case IrohFrameKind::binary:
      return {Fate::deliver, {}};
    case IrohFrameKind::ping:
      return {Fate::answer, IrohFrame{IrohFrameKind::pong, frame.payload}};
    case IrohFrameKind::close:
      break;
  }
  return {Fate::close, {}};
}

std::set<std::string> HelloGate::pending() const {
  std::set<std::string> out;
  for (const auto& [link, p] : links_) out.insert(link);
  return out;
}

}  // namespace corvane
