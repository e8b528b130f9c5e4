#pragma once
// How much terminal output one viewer may have unacknowledged: 128 KiB across its sessions, an
// equal share per session. Each session's output is one stream numbered by a generation; a new
// generation starts with every snapshot, and offsets count bytes from its start.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "CorvaneCore/Terminal/TerminalWire.h"

namespace corvane {

struct TerminalFlow {
  static constexpr int64_t budget = 131'072;
  static constexpr int64_t chunk = 16'384;

  struct Stream {
    uint32_t generation = 1;
    uint64_t sent = 0;
    uint64_t acked = 0;
    bool operator==(const Stream&) const = default;
  };

  std::map<TerminalSessionName, Stream> streams;
  uint32_t nextGeneration = 1;

  std::optional<uint32_t> generation(TerminalSessionName session) const;
  // Starts a new stream for the session (replacing any), returning its generation; generations
  // wrap from 4294967295 to 1 and are never 0.
  uint32_t open(TerminalSessionName session);
  void close(TerminalSessionName session);
  // Bytes that may be sent now; 0 for a session without a stream.
  int64_t allowance(TerminalSessionName session) const;
  bool isFull(TerminalSessionName session) const;
  // Counts `count` bytes as sent and returns the generation and the offset they start at;
  // nothing (and no change) when they may not be sent.
  std::optional<std::pair<uint32_t, uint64_t>> sent(int64_t count, TerminalSessionName session);
  // Counts only for the current generation, forward of `acked` and within `sent`.
  void acknowledge(TerminalSessionName session, TerminalAck ack);

  // Unacknowledged bytes of every stream together.
  int64_t inFlight() const;
  // The share of one stream when `streamCount` streams are open.
  static int64_t share(std::size_t streamCount);

  bool operator==(const TerminalFlow&) const = default;

 private:
  std::optional<int64_t> room(TerminalSessionName session) const;
};

}  // namespace corvane
