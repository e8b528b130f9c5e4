#pragma once
// The pictures of picture cards: the small preview that travels in the card,
// and the full picture of the fetched file, decoded with the kit's image
// codec, its longer side at most 4096 pixels and turned upright by the
// orientation its EXIF block records. `full` takes a while for a large file:
// call it off the GUI thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "TethraKit/Assistant/SharedBytes.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra::AgentPictures {

inline constexpr int maxPixelSize = 4096;
// A file larger than this is not read as a picture.
inline constexpr int64_t maxFileBytes = 256ll << 20;

// The card's preview through the transcript's shared picture cache: decoded
// once per distinct bytes, on the GUI thread on a miss.
KitImage preview(const SharedBytes& bytes);
// Nothing when the file is missing, too large or not a picture the codec reads.
KitImage full(const std::string& path);
// `full` of `path` on a thread of its own at user-initiated priority (the owner opened the picture
// and waits for it), then `done` with the result on that thread.
void fullOffMain(std::string path, std::function<void(KitImage)> done);
// The picture scaled so that neither side exceeds `side` (never enlarged).
KitImage bounded(const KitImage& image, int side);

}  // namespace tethra::AgentPictures
