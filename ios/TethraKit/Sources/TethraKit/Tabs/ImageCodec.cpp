#include "TethraKit/Tabs/ImageCodec.h"

#include <turbojpeg.h>

namespace tethra {

namespace image_codec_detail {

// Pictures claiming more than this many pixels a side are refused before any
// memory is set aside for them.
constexpr int maxSide = 16384;

class TurboJpegCodec final : public ImageCodec {
 public:
  KitImage decode(std::span<const uint8_t> bytes) const override {
    if (bytes.empty()) return nullptr;
    tjhandle handle = tjInitDecompress();
    if (!handle) return nullptr;
    KitImage out;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* data = const_cast<unsigned char*>(bytes.data());
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                            &colorspace) == 0 &&
        width > 0 && height > 0 && width <= maxSide && height <= maxSide) {
      auto image = std::make_shared<DecodedImage>();
      image->width = width;
      image->height = height;
      image->rgba.resize(std::size_t(width) * std::size_t(height) * 4);
      if (tjDecompress2(handle, data, static_cast<unsigned long>(bytes.size()), image->rgba.data(), width, 0, height,
                        TJPF_RGBA, 0) == 0)
        out = std::move(image);
    }
    tjDestroy(handle);
    return out;
  }
};

}  // namespace image_codec_detail

const ImageCodec& ImageCodec::standard() {
  static const image_codec_detail::TurboJpegCodec codec;
  return codec;
}

}  // namespace tethra
