#pragma once
// How small a prompt's picture is made for the screen of the device that receives it, so that a
// large picture does not cost a phone more bytes than it can show. The pixel work itself
// (`PromptImageFit::shrunk`) lives with the engine's JPEG code.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace corvane::PromptImageFit {

// The longest side, in pixels, of the picture scaled so that its width becomes the screen's
// smaller side; nothing when there is no screen, no picture, or the picture is narrow enough.
std::optional<int64_t> maxPixelSize(int64_t imageWidth, int64_t imageHeight,
                                    const std::optional<platform::Size>& viewerScreen);

}  // namespace corvane::PromptImageFit
