#include "CorvaneCore/Terminal/TerminalFlow.h"

#include <algorithm>

namespace corvane {

std::optional<uint32_t> TerminalFlow::generation(TerminalSessionName session) const {
  auto it = streams.find(session);
  if (it == streams.end()) return std::nullopt;
  return it->second.generation;
}

uint32_t TerminalFlow::open(TerminalSessionName session) {
  uint32_t g = nextGeneration == 0 ? 1 : nextGeneration;
  nextGeneration = g == UINT32_MAX ? 1 : g + 1;
  streams[session] = Stream{g, 0, 0};
  return g;
}

void TerminalFlow::close(TerminalSessionName session) { streams.erase(session); }

int64_t TerminalFlow::share(std::size_t streamCount) {
  if (streamCount == 0) return budget;
  if (streamCount >= 9) return chunk;
  return budget / static_cast<int64_t>(streamCount);
}

int64_t TerminalFlow::inFlight() const {
  int64_t total = 0;
  for (const auto& [name, s] : streams) total += static_cast<int64_t>(s.sent - s.acked);
  return total;
}

std::optional<int64_t> TerminalFlow::room(TerminalSessionName session) const {
  auto it = streams.find(session);
  if (it == streams.end()) return std::nullopt;
  int64_t perStream = share(streams.size()) - static_cast<int64_t>(it->second.sent - it->second.acked);
  return std::min(budget - inFlight(), perStream);
}

int64_t TerminalFlow::allowance(TerminalSessionName session) const {
  auto r = room(session);
  return r && *r > 0 ? *r : 0;
}

bool TerminalFlow::isFull(TerminalSessionName session) const {
  auto r = room(session);
  return !r || *r <= 0;
}

std::optional<std::pair<uint32_t, uint64_t>> TerminalFlow::sent(int64_t count, TerminalSessionName session) {
  if (count < 1) return std::nullopt;
  auto r = room(session);
  if (!r || *r < count) return std::nullopt;
  auto& s = streams.at(session);
  uint64_t offset = s.sent;
  s.sent += static_cast<uint64_t>(count);
  return std::pair{s.generation, offset};
}

void TerminalFlow::acknowledge(TerminalSessionName session, TerminalAck ack) {
  auto it = streams.find(session);
  if (it == streams.end()) return;
  auto& s = it->second;
  if (ack.generation != s.generation || ack.offset <= s.acked || ack.offset > s.sent) return;
  s.acked = ack.offset;
}

}  // namespace corvane
