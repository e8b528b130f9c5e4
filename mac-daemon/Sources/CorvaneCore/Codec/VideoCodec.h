#pragma once
// The two video codecs the host encodes, by their wire names.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class VideoCodec : uint8_t { h264, hevc };

namespace VideoCodecs {

inline constexpr std::array<VideoCodec, 2> allCases{VideoCodec::h264, VideoCodec::hevc};

// "h264" or "hevc".
std::string_view rawValue(VideoCodec codec) noexcept;
// Exact, case-sensitive match of a wire name.
std::optional<VideoCodec> from(std::string_view name) noexcept;
// The codecs a viewer says it decodes. Unknown names are skipped; an absent or
// empty result means H.264 alone, which every viewer is assumed to decode.
std::set<VideoCodec> decode(const std::optional<std::vector<std::string>>& names);

}  // namespace VideoCodecs
}  // namespace corvane
