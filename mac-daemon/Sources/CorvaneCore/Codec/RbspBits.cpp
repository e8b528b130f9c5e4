#include "CorvaneCore/Codec/RbspBits.h"

namespace corvane {

RbspBits::RbspBits(std::span<const uint8_t> payload) {
  int zeros = 0;
  for (uint8_t b : payload) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    rbsp_.push_back(b);
  }
}

uint64_t RbspBits::bit() {
  if (pos_ >= rbsp_.size() * 8) {
    ok_ = false;
    return 0;
  }
  const uint64_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
  ++pos_;
  return b;
}

uint64_t RbspBits::u(int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | bit();
  return v;
}

uint64_t RbspBits::ue() {
  int zeros = 0;
  while (ok_ && bit() == 0)
    if (++zeros > 31) ok_ = false;
  if (!ok_) return 0;
  return ((uint64_t(1) << zeros) - 1) + u(zeros);
}

int64_t RbspBits::se() {
  const uint64_t k = ue();
  return (k & 1) ? int64_t((k + 1) / 2) : -int64_t(k / 2);
}

std::vector<uint8_t> RbspBits::escaped(std::span<const uint8_t> rbsp) {
  std::vector<uint8_t> out;
  out.reserve(rbsp.size() + rbsp.size() / 64 + 1);
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace corvane
