#include "CorvaneEngine/Desk/StillHeic.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

namespace corvane::still_heic {

namespace {

heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The context's HEVC encoder at `quality` on one worker thread; null when
// libheif has no HEVC encoder. The caller releases it.
heif_encoder* encoder(heif_context* ctx, int quality) {
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) return nullptr;
  heif_encoder_set_lossy_quality(encoder, quality);
  // Refused by an encoder that is not x265; the picture is the same either way.
  heif_encoder_set_parameter_string(encoder, "x265:pools", "1");
  heif_encoder_set_parameter_string(encoder, "x265:frame-threads", "1");
  return encoder;
}

}  // namespace

std::optional<std::string> encode(const uint8_t* pixels, int width, int height, int channels, int quality) {
  if (!pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return std::nullopt;
  heif_context* ctx = heif_context_alloc();
  if (!ctx) return std::nullopt;
  heif_encoder* coder = nullptr;
  heif_image* image = nullptr;
  std::optional<std::string> out;
  do {
    coder = encoder(ctx, quality);
    if (!coder) break;
    const int w = width + (width % 2), h = height + (height % 2);
    const auto chroma = channels == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (heif_image_create(w, h, heif_colorspace_RGB, chroma, &image).code != heif_error_Ok) break;
    if (heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code != heif_error_Ok) break;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    if (!plane) break;
    const std::size_t row = std::size_t(width) * channels;
    for (int y = 0; y < h; ++y) {
      uint8_t* to = plane + std::size_t(y) * stride;
      std::memcpy(to, pixels + std::size_t(std::min(y, height - 1)) * row, row);
      if (w > width) std::memcpy(to + row, to + row - channels, channels);
    }
    if (heif_context_encode_image(ctx, image, coder, nullptr, nullptr).code != heif_error_Ok) break;
    std::string bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &appendTo;
    if (heif_context_write(ctx, &writer, &bytes).code != heif_error_Ok || bytes.empty()) break;
    out = std::move(bytes);
  } while (false);
  if (image) heif_image_release(image);
  if (coder) heif_encoder_release(coder);
  heif_context_free(ctx);
  return out;
}

}  // namespace corvane::still_heic
