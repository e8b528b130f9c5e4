#include "CorvaneCore/Adapt/ResizeTrace.h"

#include <vector>

#include "CorvaneCore/Format.h"

namespace corvane {

std::optional<ResizeTrace> ResizeTrace::capturing(Size size, double atMs) const {
  if (size == from) return std::nullopt;
  ResizeTrace t = *this;
  t.to = size;
  t.capturedAtMs = atMs;
  return t;
}

ResizeTrace ResizeTrace::notingSession(Size size, double readyAtMs, bool warm) const {
  if (!accepts(size, sessionReadyAtMs)) return *this;
  ResizeTrace t = *this;
  t.sessionReadyAtMs = readyAtMs;
  t.wasWarm = warm;
  return t;
}

ResizeTrace ResizeTrace::notingEncoded(Size size, int64_t bytes, bool isKeyframe, double atMs) const {
  if (!accepts(size, encodedAtMs)) return *this;
  ResizeTrace t = *this;
  t.encodedAtMs = atMs;
  t.keyframeBytes = isKeyframe ? std::optional<int64_t>(bytes) : std::nullopt;
  return t;
}

ResizeTrace ResizeTrace::notingSent(Size size, double atMs) const {
  if (!accepts(size, sentAtMs)) return *this;
  ResizeTrace t = *this;
  t.sentAtMs = atMs;
  return t;
}

std::string ResizeTrace::line() const {
  auto elapsed = [&](const std::optional<double>& ms) {
    return (ms ? std::to_string(Format::rounded(*ms - startedAtMs)) : std::string("—")) + " ms";
  };
  std::vector<std::string> parts;
  parts.push_back("troca: aba " + std::to_string(tab));
  parts.push_back(std::to_string(from.width) + "x" + std::to_string(from.height) + " → " +
                  (to ? std::to_string(to->width) + "x" + std::to_string(to->height) : std::string("?x?")));
  parts.push_back("sessão pronta em " + elapsed(sessionReadyAtMs));
  parts.push_back("captura em " + elapsed(capturedAtMs));
  parts.push_back("1º quadro codificado em " + elapsed(encodedAtMs));
  parts.push_back("1º enviado em " + elapsed(sentAtMs));
  parts.push_back("IDR " + (keyframeBytes ? Format::fixed(static_cast<double>(*keyframeBytes) / 1000.0, 1) : std::string("—")) +
                  " kB");
  parts.push_back(std::string("sessão aquecida ") + (wasWarm ? "sim" : "não"));
  if (!capturedAtMs || !sentAtMs) {
    parts.push_back("sem quadro novo enviado em " + std::to_string(static_cast<int64_t>(timeoutMs / 1000)) + " s");
  }
  return Format::join(parts);
}

}  // namespace corvane
