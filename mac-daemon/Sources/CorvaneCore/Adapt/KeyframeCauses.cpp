#include "CorvaneCore/Adapt/KeyframeCauses.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

KeyframeCauses KeyframeCauses::requesting(std::string_view reason) const {
  if (std::find(pending.begin(), pending.end(), reason) != pending.end() || pending.size() >= reasonLimit) return *this;
  KeyframeCauses k = *this;
  k.pending.emplace_back(reason);
  return k;
}

std::pair<KeyframeCauses, std::vector<std::string>> KeyframeCauses::emitting(int64_t width, int64_t height,
                                                                              std::string_view codec,
                                                                              bool keyframe) const {
  if (!keyframe) {
    KeyframeCauses k = *this;
    if (lastWidth != 0) {
      k.lastWidth = width;
      k.lastHeight = height;
      k.lastCodec = std::string(codec);
    }
    return {std::move(k), {}};
  }
  std::vector<std::string> reasons = pending;
  auto add = [&](std::string_view seen) {
    if (std::find(pending.begin(), pending.end(), seen) == pending.end()) reasons.emplace_back(seen);
  };
  if (lastWidth != 0 && (width != lastWidth || height != lastHeight)) add(sizeChange);
  if (lastCodec && *lastCodec != codec) add(codecChange);
  if (reasons.empty()) reasons.emplace_back(lastWidth == 0 ? newSession : unrecorded);
  return {KeyframeCauses{{}, width, height, std::string(codec)}, std::move(reasons)};
}

std::string KeyframeCauses::line(int64_t tab, const std::vector<std::string>& reasons, int64_t bytes, int64_t width,
                                 int64_t height, std::string_view codec) {
  return "IDR: aba " + std::to_string(tab) + " · motivo " + Format::join(reasons, " + ") + " · " +
         std::to_string(bytes / 1024) + " kB · " + std::to_string(width) + "x" + std::to_string(height) + " " +
         std::string(codec);
}

std::pair<LandingHold::Verdict, LandingHold> LandingHold::judging(bool keyframe, HostClock::time_point at) const {
  if (!since) return {Verdict::send, *this};
  if (keyframe) return {Verdict::send, LandingHold{}};
  if (at >= *since && HostClock::seconds(at - *since) < patience) return {Verdict::skip, *this};
  return {Verdict::expired, LandingHold{at}};
}

std::string LandingHold::line(int64_t tab, int64_t skipped) {
  return "auto: aba " + std::to_string(tab) + " · pouso sem quadro-chave há " + std::to_string(Format::millis(patience)) +
         " ms · " + std::to_string(skipped) + " quadros pulados · pedindo quadro-chave";
}

}  // namespace corvane
