#include "CorvaneCore/Pictures/TiffPicture.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace corvane {

namespace {

using TiffMemory = TiffPicture::Memory;

tsize_t tiffMemoryRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (n <= 0 || m->at >= m->data.size()) return 0;
  const auto count = std::min<uint64_t>(uint64_t(n), m->data.size() - m->at);
  std::memcpy(buf, m->data.data() + m->at, count);
  m->at += count;
  return tsize_t(count);
}
tsize_t tiffMemoryWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffMemorySeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->data.size() : 0;
  m->at = base + off;
  return m->at;
}
int tiffMemoryClose(thandle_t) { return 0; }
toff_t tiffMemorySize(thandle_t h) { return static_cast<TiffMemory*>(h)->data.size(); }
int tiffMemoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffMemoryUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

TiffPicture::TiffPicture(std::span<const uint8_t> bytes) : memory_{bytes} {
  // libtiff reports through global handlers; a bad file is no reason for stderr noise.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  tiff_ = TIFFClientOpen("picture", "rm", &memory_, tiffMemoryRead, tiffMemoryWrite, tiffMemorySeek, tiffMemoryClose,
                         tiffMemorySize, tiffMemoryMap, tiffMemoryUnmap);
}

TiffPicture::~TiffPicture() {
  if (tiff_) TIFFClose(tiff_);
}

std::optional<TiffPicture::Size> TiffPicture::size() const {
  uint32_t width = 0, height = 0;
  if (!tiff_ || !TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height))
    return std::nullopt;
  return Size{width, height};
}

int TiffPicture::orientation() const {
  uint16_t stored = ORIENTATION_TOPLEFT;
  if (!tiff_ || !TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &stored) || stored < 1 || stored > 8)
    return ORIENTATION_TOPLEFT;
  return stored;
}

bool TiffPicture::read(std::span<uint8_t> rgba, Rows rows) const {
  const auto picture = size();
  if (!picture) return false;
  // Both sides fit 32 bits, so their product cannot overflow.
  const uint64_t count = uint64_t(picture->width) * uint64_t(picture->height);
  if (count == 0 || count > SIZE_MAX / 4 || rgba.size() != count * 4) return false;
  // Asking for the file's own orientation keeps the rows as stored.
  const int order = rows == Rows::asStored ? orientation() : ORIENTATION_TOPLEFT;
  std::vector<uint32_t> pixels(rgba.size() / 4);
  if (!TIFFReadRGBAImageOriented(tiff_, uint32_t(picture->width), uint32_t(picture->height), pixels.data(), order, 0))
    return false;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    rgba[4 * i] = uint8_t(TIFFGetR(pixels[i]));
    rgba[4 * i + 1] = uint8_t(TIFFGetG(pixels[i]));
    rgba[4 * i + 2] = uint8_t(TIFFGetB(pixels[i]));
    rgba[4 * i + 3] = uint8_t(TIFFGetA(pixels[i]));
  }
  return true;
}

}  // namespace corvane
