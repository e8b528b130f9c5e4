#include "CorvaneCore/Measure/BlindViewer.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

PressureReading PressureReading::counting(const std::vector<BlindViewer>& blind) const {
  if (blind.empty()) return *this;
  const BlindViewer* worst = &blind.front();
  for (const auto& b : blind)
    if (b.unackedFor > worst->unackedFor) worst = &b;
  PressureReading next = *this;
  next.isPressured = true;
  next.rttMs = std::max(rttMs, Format::rounded(worst->unackedFor * 1000.0));
  if (baselineMs <= 0) next.baselineMs = worst->baseline ? Format::rounded(*worst->baseline * 1000.0) : 0;
  if (reason == calmReason) next.reason = std::string(blindReason);
  return next;
}

}  // namespace corvane
