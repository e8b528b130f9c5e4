#pragma once
// The steps of one capture resize of a tab, in milliseconds after it began: the first frame
// captured at the new size, the encoder's session for it (warm or not), the first frame encoded
// and the first one sent; logged as one line per resize.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct ResizeTrace {
  struct Size {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const Size&) const = default;
  };

  int64_t tab = 0;
  Size from;
  double startedAtMs = 0;
  std::optional<Size> to;
  std::optional<double> capturedAtMs;
  std::optional<double> sessionReadyAtMs;
  bool wasWarm = false;
  std::optional<double> encodedAtMs;
  std::optional<int64_t> keyframeBytes;
  std::optional<double> sentAtMs;

  static constexpr double timeoutMs = 2000;

  ResizeTrace() = default;
  ResizeTrace(int64_t tab, Size from, double startedAtMs) : tab(tab), from(from), startedAtMs(startedAtMs) {}

  bool hasTarget() const { return to.has_value(); }
  bool isComplete() const { return capturedAtMs && sentAtMs; }
  bool isExpired(double atMs) const { return atMs - startedAtMs >= timeoutMs; }

  // Nothing while frames still come at the old size.
  std::optional<ResizeTrace> capturing(Size size, double atMs) const;
  ResizeTrace notingSession(Size size, double readyAtMs, bool wasWarm) const;
  ResizeTrace notingEncoded(Size size, int64_t bytes, bool isKeyframe, double atMs) const;
  ResizeTrace notingSent(Size size, double atMs) const;
  std::string line() const;

  bool operator==(const ResizeTrace&) const = default;

 private:
  bool accepts(Size size, const std::optional<double>& step) const {
    return size != from && (!to || *to == size) && !step;
  }
};

}  // namespace corvane
