// A relay message from an untrusted endpoint or relay: parsing never crashes,
// never yields a datagram over the relay's limit, and a frame that parses
// re-encodes to exactly the message it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "VornTunnel/Relay/RelayFrame.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> message(data, size);
  auto frame = relay::parse(message);
  if (!frame) return 0;
  if (auto* s = std::get_if<relay::Send>(&*frame); s && s->datagram.size() > relay::maxDatagram) std::abort();
  if (auto* r = std::get_if<relay::Receive>(&*frame); r && r->datagram.size() > relay::maxDatagram) std::abort();
  auto again = relay::encode(*frame);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}
