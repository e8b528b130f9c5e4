#pragma once
// The bits of a NAL unit's payload with its emulation-prevention bytes taken
// out, read from the first: fixed-width fields and exp-Golomb codes, as
// parameter sets carry them. Reading past the end marks the reader as failed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

class RbspBits {
 public:
  explicit RbspBits(std::span<const uint8_t> payload);

  bool ok() const { return ok_; }
  uint64_t u(int n);
  // Unsigned exp-Golomb; more than 31 leading zeros is malformed for the fields read this way.
  uint64_t ue();
  int64_t se();
  void skip(int n) { (void)u(n); }
  // Bits read so far.
  std::size_t position() const { return pos_; }
  const std::vector<uint8_t>& rbsp() const { return rbsp_; }

  // A payload in NAL form: an emulation-prevention byte wherever two zero
  // bytes are followed by one of 0 to 3.
  static std::vector<uint8_t> escaped(std::span<const uint8_t> rbsp);

 private:
  uint64_t bit();
  std::vector<uint8_t> rbsp_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace corvane
