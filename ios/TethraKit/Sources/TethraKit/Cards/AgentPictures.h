#pragma once
// The pictures of picture cards: the small preview that travels in the card,
// and the full picture of the fetched file, decoded with the kit's image
// codec, its longer side at most 4096 pixels and turned upright by the
// orientation its EXIF block records. `full` takes a while for a large file:
// call it off the GUI thread.
#include <cstdint>
#include <span>
#include <string>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra::AgentPictures {

inline constexpr int maxPixelSize = 4096;
// A file larger than this is not read as a picture.
inline constexpr int64_t maxFileBytes = 256ll << 20;

KitImage preview(std::span<const uint8_t> bytes);
// Nothing when the file is missing, too large or not a picture the codec reads.
KitImage full(const std::string& path);
// The picture scaled so that neither side exceeds `side` (never enlarged).
KitImage bounded(const KitImage& image, int side);

}  // namespace tethra::AgentPictures
