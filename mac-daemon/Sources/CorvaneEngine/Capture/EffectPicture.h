#pragma once
// The pixel steps of an effect picture over the engine's pixel buffers: cut the
// planned part out of a captured frame, lay the before and after halves on a
// grey canvas at their planned size, and encode the result as JPEG. Each step
// answers nothing instead of failing; the change answer then goes out without
// a picture.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Access/EffectImage.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "CorvaneEngine/Capture/EffectBase.h"
#include "CorvaneEngine/Video/PixelBuffer.h"

namespace corvane::EffectImage {

// A copy of the crop's rows (the whole frame without a crop) out of a BGRA
// frame, rounded outward to whole pixels and clipped to the frame. Nothing for
// a crop outside the frame or a frame whose rows are shorter than its width.
std::optional<PixelBuffer> image(const uint8_t* bgra, std::size_t bytesPerRow, int64_t width, int64_t height,
                                 std::optional<Rect> crop);

// The plan's canvas in grey with the after picture (and, for a pair, the before
// picture left of it) scaled to `plan.scaled`. Nothing for a pair without a
// before picture or for an empty picture.
std::optional<PixelBuffer> compose(const std::optional<PixelBuffer>& before, const PixelBuffer& after,
                                   const Plan& plan);

// JPEG at the caller's quality, 0 to 1.
std::optional<std::vector<uint8_t>> jpeg(const PixelBuffer& picture, double quality);

// The whole effect picture of `changed` (fractions of the frame) on the current
// frame against the kept before picture (none: after only): plan, cut, compose
// and encode. Nothing when any step gives nothing.
std::optional<AXEffect> effect(const PixelBuffer& frame, const std::vector<AXFrame>& changed, const EffectBase* base,
                               double quality);

}  // namespace corvane::EffectImage

namespace corvane::EffectFrames {

// The effect picture of a tab's latest captured frame; nothing for a frame that
// is not 32-bit BGRA in one plane or whose pixels cannot be read.
std::optional<AXEffect> picture(const CaptureBuffer& after, const EffectBase* base,
                                const std::vector<AXFrame>& changed, double quality);

}  // namespace corvane::EffectFrames
