// Binary frame headers and terminal prefixes from viewers: parsing never
// crashes, and whatever parses is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "CorvaneCore/Link/Frames.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);

  if (auto f = FrameHeader::parse(in)) {
    auto again = FrameHeader::tagged(f->payload, f->tab, f->kind, f->flags);
    if (again.size() != size || !std::equal(again.begin(), again.end(), in.begin())) std::abort();
    if (f->kind == FrameKind::terminal) {
      if (auto t = TerminalFramePrefix::parse(f->payload)) {
        auto prefix = t->first.encoded();
        if (!std::equal(prefix.begin(), prefix.end(), f->payload.begin())) std::abort();
        if (t->second.size() + TerminalFramePrefix::length != f->payload.size()) std::abort();
      }
    }
  }
  (void)TerminalFramePrefix::parse(in);

  // Tab ids: the input as a list of 64-bit live ids, the first as the counter.
  if (size >= 8) {
    std::vector<int64_t> live;
    for (size_t i = 8; i + 8 <= size; i += 8) {
      int64_t v = 0;
      for (int b = 0; b < 8; ++b) v = (v << 8) | data[i + b];
      live.push_back(v);
    }
    int64_t next = 0;
    for (int b = 0; b < 8; ++b) next = (next << 8) | data[b];
    auto pick = FrameHeader::pickTabId(next, live);
    if (!pick.collidesWithLiveTab) {
      for (int64_t id : live) {
        if (FrameHeader::tabByte(id) == FrameHeader::tabByte(pick.id)) std::abort();
      }
      if (pick.id < next) std::abort();
    }
    (void)pick.warning();
  }
  return 0;
}
