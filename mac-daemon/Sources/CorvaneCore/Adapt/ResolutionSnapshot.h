#pragma once
// One reading of a tab's resolution state for the flow log's "resolução" line.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/Measure/EncoderDemand.h"

namespace corvane {

struct ResolutionSnapshot {
  int64_t tab = 0;
  double scale = 1;
  ResolutionDemand demand;
  std::optional<double> fullScalePeakBps;

  bool isShrunk() const { return scale < 1; }
  // "resolução: aba 3 · 50 % · razão 40 % · <demand> · pico a 100 % 2500 kbps · sobe não"
  std::string line() const;

  bool operator==(const ResolutionSnapshot&) const = default;
};

}  // namespace corvane
