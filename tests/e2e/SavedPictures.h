#pragma once
// Pictures a device saved as PNG, read back for the end-to-end tests: their
// pixels and the text lines the host's text reader finds in them.
#include <png.h>

#include <filesystem>
#include <optional>
#include <string>

#include "CorvaneEngine/Windows/TextReader.h"
#include "platform/ScreenCapture.h"

namespace corvane::e2e {

// A PNG the device saved, as BGRA; nothing when it cannot be read.
inline std::optional<platform::PixelBuffer> readPng(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_BGRA;
  platform::PixelBuffer out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.bytesPerRow = out.width * 4;
  out.bytes.resize(size_t(out.bytesPerRow) * size_t(out.height));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), out.bytesPerRow, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// The text lines the text reader finds in a picture, one a line.
inline std::string textIn(const platform::PixelBuffer& picture) {
  std::string all;
  if (auto lines = corvane::TextReader::read(picture))
    for (const auto& line : *lines) all += line.text + "\n";
  return all;
}

}  // namespace corvane::e2e
