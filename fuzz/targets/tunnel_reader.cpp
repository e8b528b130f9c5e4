// A tunnel stream from an untrusted peer, cut into chunks of varying sizes:
// the reader never crashes, never returns a frame over its limit, and the
// frames it returns re-encode to exactly the bytes it consumed. Every frame
// then passes the hello gate's frame rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "CorvaneCore/Link/HelloGate.h"
#include "CorvaneCore/Link/IrohFrame.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const int64_t limit = (mode & 1) ? 64 : IrohFrame::helloLimit;
  size_t chunk = (data[1] % 17) + 1;
  std::span<const uint8_t> stream(data + 2, size - 2);

  IrohFrameReader reader(limit);
  std::vector<uint8_t> rebuilt;
  size_t fed = 0;
  bool failed = false;
  bool helloSeen = false;
  bool helloDone = (mode & 2) != 0;
  while (fed < stream.size()) {
    const size_t n = std::min(chunk, stream.size() - fed);
    auto r = reader.push(stream.subspan(fed, n));
    fed += n;
    chunk = chunk * 5 % 23 + 1;
    if (!r.ok()) {
      if (!r.frames.empty()) std::abort();
      failed = true;
      break;
    }
    for (const auto& f : r.frames) {
      if (static_cast<int64_t>(f.payload.size()) > limit) std::abort();
      auto e = f.encoded();
      rebuilt.insert(rebuilt.end(), e.begin(), e.end());
      auto a = HelloGate::admission(f, helloSeen, helloDone);
      if (a.fate == HelloGate::Fate::answer && a.reply.payload != f.payload) std::abort();
      helloSeen = true;
    }
  }
  if (!std::equal(rebuilt.begin(), rebuilt.end(), stream.begin())) std::abort();
  if (failed) {
    // The failing push drops the frames it cut; the buffer keeps the bad header.
    if (reader.buffered() < IrohFrame::headerBytes) std::abort();
    return 0;
  }
  // Everything consumed was returned as frames, in order, and at most one
  // incomplete frame waits in the buffer.
  if (rebuilt.size() + reader.buffered() != fed) std::abort();
  if (reader.buffered() > static_cast<size_t>(limit) + IrohFrame::headerBytes) std::abort();
  return 0;
}
