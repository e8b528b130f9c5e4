#pragma once
// One tab's encoded output between two flow-log seconds, and that second's
// measurement line: capture, encoding, output against the budget, delta-frame
// sizes and the quantiser cap.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/DeliveryTallies.h"

namespace corvane {

struct EncodedTally {
  int64_t bytes = 0;
  int64_t frames = 0;
  int64_t keyframes = 0;
  std::vector<int64_t> deltaSizes;  // the first 512 delta frames
  int64_t deltaMax = 0;

  static constexpr std::size_t sampleLimit = 512;

  EncodedTally noting(int64_t size, bool keyframe) const& {
    EncodedTally t = *this;
    t.note(size, keyframe);
    return t;
  }
  EncodedTally noting(int64_t size, bool keyframe) && {
    note(size, keyframe);
    return std::move(*this);
  }
  // The lower median of the delta sizes.
  std::optional<int64_t> deltaMedian() const;
  // Average output over `seconds`, kilobits per second, rounded.
  int64_t kbps(double seconds) const;

  bool operator==(const EncodedTally&) const = default;

 private:
  void note(int64_t size, bool keyframe);
};

struct TabMeasure {
  int64_t tab = 0;
  CaptureStats capture;
  EncodeStats encoder;
  EncodedTally encoded;
  std::optional<int64_t> budgetBps;
  std::optional<int64_t> maxQP;

  // "medida: aba 2 · SCK entregou 30 (novos 12) · trato … · codifica … · substituídos 0 · …"
  std::string line(double seconds) const;

  bool operator==(const TabMeasure&) const = default;
};

}  // namespace corvane
