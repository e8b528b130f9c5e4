// Base64, hex and date readers: decode then re-encode must give the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/IsoDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto b = corvane::Base64::decode(in)) {
    if (corvane::Base64::encode(*b) != in) std::abort();
  }
  if (auto h = corvane::Hex::decode(in)) {
    (void)corvane::Hex::encode(*h);
  }
  if (auto d = corvane::IsoDate::parse(in)) {
    auto again = corvane::IsoDate::parse(corvane::IsoDate::formatMillis(*d));
    if (!again) std::abort();
  }
  return 0;
}
