#include "CorvaneCore/Codec/VideoCodec.h"

namespace corvane::VideoCodecs {

std::string_view rawValue(VideoCodec codec) noexcept {
  switch (codec) {
    case VideoCodec::h264: return "h264";
    case VideoCodec::hevc: return "hevc";
  }
  return "h264";
}

std::optional<VideoCodec> from(std::string_view name) noexcept {
  for (auto c : allCases) {
    if (rawValue(c) == name) return c;
  }
  return std::nullopt;
}

std::set<VideoCodec> decode(const std::optional<std::vector<std::string>>& names) {
  std::set<VideoCodec> out;
  if (names) {
    for (const auto& n : *names) {
      if (auto c = from(n)) out.insert(*c);
    }
  }
  if (out.empty()) out.insert(VideoCodec::h264);
  return out;
}

}  // namespace corvane::VideoCodecs
