#pragma once
// Shrinks a prompt's picture (any kind the host decodes: JPEG, PNG, TIFF, HEIC) to the screen of
// the device that receives it, as a JPEG.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvaneCore/Policies/PromptImageFit.h"

namespace corvane::PromptImageFit {

// A JPEG of the picture with its longest side at `maxPixelSize` for that screen, at the given
// quality (0 to 1); nothing when the picture needs no shrinking or its bytes do not decode.
std::optional<std::vector<uint8_t>> shrunk(std::span<const uint8_t> data, const std::optional<platform::Size>& viewerScreen,
                                           double quality);

}  // namespace corvane::PromptImageFit
