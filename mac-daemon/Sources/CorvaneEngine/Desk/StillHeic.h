#pragma once
// One still HEIC picture (app icons, folder pictures). x265 would otherwise
// start a worker per core and frame threads for every picture; a still needs
// neither, and each such thread leaves its own malloc arena behind, which kept
// tens of megabytes per icon list in the host.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::still_heic {

// The picture of `width` x `height` interleaved 8-bit pixels, `channels` to a
// pixel (3: RGB, 4: RGBA) and rows packed, as HEIC at `quality` (0 to 100).
// The encoder wants even sides: an odd side repeats its last row or column.
// Nothing when the sizes are off or libheif has no HEVC encoder.
std::optional<std::string> encode(const uint8_t* pixels, int width, int height, int channels, int quality);

}  // namespace corvane::still_heic
