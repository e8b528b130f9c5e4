#pragma once
// Reads a QR code back out of a picture with zbar, as a phone's camera would:
// the picture as gray pixels, every code found, the first one's text.
#include <QImage>

#include <zbar.h>

#include <optional>
#include <string>

namespace corvane::qttest {

inline std::optional<std::string> readQr(const QImage& picture) {
  using namespace zbar;
  const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
  std::string pixels;
  pixels.reserve(std::size_t(gray.width()) * std::size_t(gray.height()));
  for (int y = 0; y < gray.height(); ++y)
    pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), std::size_t(gray.width()));
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // The code's bytes as they are, not as zbar guesses their character set.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
  zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);
  std::optional<std::string> text;
  if (zbar_scan_image(scanner, image) > 0)
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s && !text; s = zbar_symbol_next(s))
      if (zbar_symbol_get_type(s) == ZBAR_QRCODE)
        text = std::string(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return text;
}

}  // namespace corvane::qttest
