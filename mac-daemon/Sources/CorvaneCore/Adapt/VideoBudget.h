#pragma once
// Scales a reference bitrate (meant for 625,000 pixels at 60 fps) to a picture's size and frame
// rate, times a quality factor, within a floor and a ceiling (the ceiling wins a conflict).
#include <cstdint>

namespace corvane::VideoBudget {

inline constexpr int64_t referencePixels = 625'000;
inline constexpr int64_t referenceFps = 60;

int64_t bitrate(int64_t width, int64_t height, int64_t fps, int64_t reference, double factor, int64_t floor,
                int64_t ceiling);

}  // namespace corvane::VideoBudget
