#pragma once
// JPEG stills of captured pictures, optionally narrowed to a maximum width
// (never enlarged). One encoder per tab; calls may come from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CorvaneEngine/Capture/CaptureBuffer.h"

namespace corvane {

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // `quality` 0 to 1. Nothing when the picture cannot be encoded.
  std::optional<std::vector<uint8_t>> encode(const CaptureBuffer& buffer, double quality,
                                             std::optional<int> maxWidth = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// JPEG of a picture that does not come from the capture path, at its own size.
namespace JpegEncoding {
std::optional<std::vector<uint8_t>> data(const CaptureBuffer& image, double quality);
std::optional<std::vector<uint8_t>> data(const PixelBuffer& image, double quality);
}

}  // namespace corvane
