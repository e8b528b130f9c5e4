#include "TethraKit/Cards/AgentPictures.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "CorvaneCore/Pictures/PictureOrientation.h"
#include "CorvaneCore/ThreadPriority.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"

namespace tethra::AgentPictures {

KitImage preview(const SharedBytes& bytes) { return AgentImageDecoder::shared().image(bytes); }

KitImage bounded(const KitImage& image, int side) {
  if (!image || (image->width <= side && image->height <= side)) return image;
  const double scale = std::min(double(side) / image->width, double(side) / image->height);
  const int w = std::max(1, static_cast<int>(std::lround(image->width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(image->height * scale)));
  SwsContext* sws = sws_getContext(image->width, image->height, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_RGBA, SWS_AREA,
                                   nullptr, nullptr, nullptr);
  if (!sws) return nullptr;
  auto out = std::make_shared<DecodedImage>();
  out->width = w;
  out->height = h;
  // The scaler writes whole blocks of pixels: a row of slack keeps the last row's overrun inside.
  out->rgba.resize(std::size_t(w) * h * 4 + std::size_t(w) * 4 + 256);
  const uint8_t* src[4] = {image->rgba.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {image->width * 4, 0, 0, 0};
  uint8_t* dst[4] = {out->rgba.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {w * 4, 0, 0, 0};
  const int rows = sws_scale(sws, src, srcStride, 0, image->height, dst, dstStride);
  sws_freeContext(sws);
  if (rows <= 0) return nullptr;
  out->rgba.resize(std::size_t(w) * h * 4);
  return out;
}

void fullOffMain(std::string path, std::function<void(KitImage)> done) {
  std::thread([path = std::move(path), done = std::move(done)] {
    corvane::ThreadPriority::applyToThisThread(corvane::QueuePriority::userInitiated, "vorn.card.image");
    done(full(path));
  }).detach();
}

KitImage full(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const auto size = static_cast<int64_t>(in.tellg());
  if (size <= 0 || size > maxFileBytes) return nullptr;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  auto decoded = ImageCodec::standard().decode(bytes);
  if (!decoded) return nullptr;
  auto picture = bounded(decoded, maxPixelSize);
  decoded.reset();
  if (!picture) return nullptr;
  // A JPEG records its orientation in its EXIF block, a PNG in its "eXIf" chunk, a TIFF in its
  // orientation tag; HEIF pictures come upright from their decoder.
  auto recorded = corvane::PictureOrientation::jpegOrientation(bytes);
  if (!recorded) recorded = corvane::PictureOrientation::pngOrientation(bytes);
  if (!recorded) recorded = corvane::PictureOrientation::tiffOrientation(bytes);
  const int orientation = recorded.value_or(1);
  if (orientation == 1) return picture;
  auto turned = corvane::PictureOrientation::oriented({picture->width, picture->height, 4, picture->rgba}, orientation);
  auto out = std::make_shared<DecodedImage>();
  out->width = turned.width;
  out->height = turned.height;
  out->rgba = std::move(turned.data);
  return out;
}

}  // namespace tethra::AgentPictures
