#include "CorvaneCore/Measure/EncodedTally.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

void EncodedTally::note(int64_t size, bool keyframe) {
  bytes += size;
  frames += 1;
  if (keyframe) {
    keyframes += 1;
    return;
  }
  if (deltaSizes.size() < sampleLimit) deltaSizes.push_back(size);
  deltaMax = std::max(deltaMax, size);
}

std::optional<int64_t> EncodedTally::deltaMedian() const {
  if (deltaSizes.empty()) return std::nullopt;
  std::vector<int64_t> sorted = deltaSizes;
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  return *mid;
}

int64_t EncodedTally::kbps(double seconds) const {
  if (!(seconds > 0)) return 0;
  return Format::rounded(static_cast<double>(bytes) * 8.0 / 1000.0 / seconds);
}

std::string TabMeasure::line(double seconds) const {
  using std::to_string;
  std::string out = "medida: aba " + to_string(tab);
  out += " · SCK entregou " + to_string(capture.delivered) + " (novos " + to_string(capture.fresh) + ") · trato " +
         capture.handling.text();
  out += " · codifica " + encoder.encoding.text();
  out += " · substituídos " + to_string(encoder.replaced);
  const int64_t k = encoded.kbps(seconds);
  if (!budgetBps || *budgetBps < 1) {
    out += " · orçamento — · codificado " + to_string(k) + " kbps";
  } else {
    const int64_t b = *budgetBps / 1000;
    const int64_t share = Format::rounded(static_cast<double>(k) * 100.0 / static_cast<double>(b == 0 ? 1 : b));
    out += " · orçamento " + to_string(b) + " kbps · codificado " + to_string(k) + " kbps (" + to_string(share) +
           " % do orçamento)";
  }
  if (auto median = encoded.deltaMedian())
    out += " · P p50 " + to_string(*median) + " B máx " + to_string(encoded.deltaMax) + " B";
  out += " · QP ≤ " + (maxQP ? to_string(*maxQP) : std::string("livre"));
  return out;
}

}  // namespace corvane
