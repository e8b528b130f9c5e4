#include "TabPicture.h"

#include <png.h>

#include <cstdio>

namespace tethra::cli {

MirrorClient::MediaSink TabPicture::sink() {
  std::weak_ptr<TabPicture> weak = weak_from_this();
  MirrorClient::MediaSink s;
  s.configure = [weak](std::vector<std::vector<uint8_t>> sets, bool hevc) {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->lock_);
      self->decoder_.configure(sets, hevc);
    }
  };
  s.video = [weak](int64_t, uint8_t, std::vector<uint8_t> accessUnit) {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->lock_);
    if (self->picture_ || !self->decoder_.isConfigured()) return;
    if (auto p = self->decoder_.decode(accessUnit)) self->picture_ = std::move(*p);
  };
  return s;
}

bool TabPicture::hasFrame() const {
  std::lock_guard lock(lock_);
  return picture_.has_value();
}
int64_t TabPicture::width() const {
  std::lock_guard lock(lock_);
  return picture_ ? picture_->width : 0;
}
int64_t TabPicture::height() const {
  std::lock_guard lock(lock_);
  return picture_ ? picture_->height : 0;
}
std::string TabPicture::error() const {
  std::lock_guard lock(lock_);
  return decoder_.lastError();
}

std::optional<std::string> TabPicture::writePng(const std::string& path) const {
  std::lock_guard lock(lock_);
  if (!picture_) return std::string("no picture");
  return writePng(path, *picture_);
}

std::optional<std::string> TabPicture::writePng(const std::string& path, const DecodedPicture& picture) {
  // RGB rows when the picture has them, else RGBA rows.
  const bool rgba = picture.rgb.empty();
  const int64_t channels = rgba ? 4 : 3;
  const auto& bytes = rgba ? picture.rgba : picture.rgb;
  if (picture.width <= 0 || picture.height <= 0 ||
      bytes.size() != std::size_t(picture.width * picture.height * channels))
    return std::string("the picture has no pixels");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), png_int_32(picture.width * channels), nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return "cannot write " + path + ": " + why;
  }
  return std::nullopt;
}

}  // namespace tethra::cli
