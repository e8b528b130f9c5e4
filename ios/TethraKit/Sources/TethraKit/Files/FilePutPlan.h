#pragma once
// How a device file goes up to the Mac: at most 200 MiB, a first part of
// 64 KiB, then parts sized from the measured speed so that each takes about
// half a second, between 16 KiB and 1 MiB.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tethra::FilePutPlan {

inline constexpr int64_t maxBytes = 209'715'200;
inline constexpr int64_t maxPart = 1'048'576;
inline constexpr int64_t minPart = 16'384;
inline constexpr int64_t firstPart = 65'536;
inline constexpr double partSeconds = 0.5;
inline constexpr std::string_view unreadable = "The app could not read this file.";
inline constexpr std::string_view tooBig = "This file is larger than 200 MB, the most the Mac takes at a time.";

inline bool accepts(int64_t size) { return size >= 0 && size <= maxBytes; }

// The length of the next part after `bytes` took `seconds` (round trip included).
inline int64_t partBytes(int64_t bytes, double seconds) {
  if (!(seconds > 0)) return maxPart;
  const double wanted = static_cast<double>(bytes) / seconds * partSeconds;
  if (!(wanted < static_cast<double>(maxPart))) return maxPart;
  const auto whole = static_cast<int64_t>(wanted);
  return whole < minPart + 1 ? minPart : whole;
}

// The part from `offset`: up to the smaller of offset + part and size.
inline std::pair<int64_t, int64_t> range(int64_t offset, int64_t part, int64_t size) {
  return {offset, offset + part < size ? offset + part : size};
}

// The Mac's refusal codes in words for the user; any other text as it came.
inline std::string message(std::string_view code) {
  if (code == "too_big") return std::string(tooBig);
  if (code == "out_of_order") return "The Mac lost track of the file. Try again.";
  return std::string(code);
}

}  // namespace tethra::FilePutPlan
