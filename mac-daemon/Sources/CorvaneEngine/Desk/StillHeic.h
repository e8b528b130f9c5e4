#pragma once
// The HEVC encoder for one still HEIC picture (app icons, folder pictures).
// x265 would otherwise start a worker per core and frame threads for every
// picture; a still needs neither, and each such thread leaves its own malloc
// arena behind, which kept tens of megabytes per icon list in the host.
#include <libheif/heif.h>

namespace corvane::still_heic {

// The context's HEVC encoder at `quality` (0 to 100) on one worker thread; null
// when libheif has no HEVC encoder. The caller releases it.
inline heif_encoder* encoder(heif_context* ctx, int quality) {
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) return nullptr;
  heif_encoder_set_lossy_quality(encoder, quality);
  // Refused by an encoder that is not x265; the picture is the same either way.
  heif_encoder_set_parameter_string(encoder, "x265:pools", "1");
  heif_encoder_set_parameter_string(encoder, "x265:frame-threads", "1");
  return encoder;
}

}  // namespace corvane::still_heic
