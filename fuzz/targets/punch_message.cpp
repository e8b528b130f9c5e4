// A punching message from an untrusted peer or from anyone on the network:
// reading never crashes, never yields more than 16 candidates or an unusable
// one, and an answer is never longer than the probe it answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "VornTunnel/Tunnel/PunchMessage.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> message(data, size);
  if (auto c = punch::readCandidates(message)) {
    if (c->addresses.size() > punch::maxCandidates) std::abort();
    for (const auto& a : c->addresses)
      if (!punch::usable(a)) std::abort();
    // What was kept reads back the same.
    auto again = punch::readCandidates(punch::encode(*c));
    if (!again || !(*again == *c)) std::abort();
  }
  if (auto n = punch::readProbe(message)) {
    if (punch::answer(*n).size() > size) std::abort();
  }
  if (auto n = punch::readAnswer(message)) {
    if (punch::answer(*n).size() != size) std::abort();
  }
  return 0;
}
