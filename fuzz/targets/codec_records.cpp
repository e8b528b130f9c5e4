// Outside bytes as videoConfig payloads and as encoded pictures: no input may
// crash the readers, and what they accept must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "CorvaneCore/Codec/AVCC.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  if (auto sets = corvane::H264ParameterSets::decode(in)) {
    auto again = corvane::H264ParameterSets::decode(corvane::H264ParameterSets::encode(*sets));
    if (!again || *again != *sets) std::abort();
  }
  if (size == 0) return 0;
  // First byte picks the length-field size (including invalid ones); the rest is the picture.
  int header = data[0] % 6;
  auto pic = in.subspan(1);
  if (auto out = corvane::AVCC::normalized(pic, header)) {
    // A normalized picture is already in 4-byte form and stays the same.
    auto twice = corvane::AVCC::normalized(*out, 4);
    if (!twice || *twice != *out) std::abort();
    if (header == 4 && *out != std::vector<uint8_t>(pic.begin(), pic.end())) std::abort();
  }
  return 0;
}
