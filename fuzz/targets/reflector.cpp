// A datagram from anyone on the internet at the relay's reflector: answering
// never crashes and never sends more bytes than arrived, and an answer reads
// back as the address it was made for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "VornTunnel/Relay/Reflector.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Reflector::Observed from;
  from.address.assign((data[0] & 1) ? 16 : 4, 0x7f);
  from.port = static_cast<uint16_t>(size * 131);
  std::span<const uint8_t> datagram(data + 1, size - 1);
  auto answer = Reflector::answer(datagram, from);
  if (answer) {
    if (answer->size() > datagram.size()) std::abort();
    Reflector::TransactionId id;
    std::memcpy(id.data(), datagram.data() + 4, id.size());
    auto seen = Reflector::read(*answer, id);
    if (!seen || !(*seen == from)) std::abort();
  }
  // What an endpoint reads from its socket is outside input too.
  (void)Reflector::read(datagram, Reflector::TransactionId{});
  return 0;
}
