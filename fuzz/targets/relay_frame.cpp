// A relay message from an untrusted endpoint or relay: parsing never crashes,
// never yields a datagram over the relay's limit (nor a batch over its count), and a frame that parses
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
  // The relay forwards what isBatch accepts without parsing it: the two agree.
  const bool batch = frame && (std::holds_alternative<relay::SendBatch>(*frame) ||
                               std::holds_alternative<relay::ReceiveBatch>(*frame));
  if (relay::isBatch(message) != batch) std::abort();
  if (!frame) return 0;
  if (const auto* b = std::get_if<relay::SendBatch>(&*frame)) {
    if (b->size() == 0 || b->size() > relay::maxBatch) std::abort();
    for (std::size_t i = 0; i < b->size(); ++i)
      if ((*b)[i].empty() || (*b)[i].size() > relay::maxDatagram) std::abort();
  }
  if (auto* s = std::get_if<relay::Send>(&*frame); s && s->datagram.size() > relay::maxDatagram) std::abort();
  if (auto* r = std::get_if<relay::Receive>(&*frame); r && r->datagram.size() > relay::maxDatagram) std::abort();
  auto again = relay::encode(*frame);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}
