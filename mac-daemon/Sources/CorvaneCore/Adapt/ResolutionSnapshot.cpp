#include "CorvaneCore/Adapt/ResolutionSnapshot.h"

#include "CorvaneCore/Format.h"

namespace corvane {

std::string ResolutionSnapshot::line() const {
  auto percent = [](double x) { return std::to_string(Format::rounded(x * 100)); };
  return "resolução: aba " + std::to_string(tab) + " · " + percent(scale) + " % · razão " + percent(demand.ratio) +
         " % · " + demand.text() + " · pico a 100 % " +
         (fullScalePeakBps ? std::to_string(Format::rounded(*fullScalePeakBps / 1000)) + " kbps" : std::string("—")) +
         " · sobe " + (demand.mayRise ? "sim" : "não");
}

}  // namespace corvane
