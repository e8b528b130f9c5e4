#include "TabPicture.h"

#include <png.h>

#include <cstdio>

#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoIntake.h"

namespace tethra::cli {

namespace {
std::shared_ptr<DecodingDisplayLayer> layerOf(const MirrorClient& client) {
  return std::dynamic_pointer_cast<DecodingDisplayLayer>(client.videoIntake()->renderer()->layer());
}
}  // namespace

std::optional<DecodedPicture> TabPicture::shown(const MirrorClient& client) {
  auto layer = layerOf(client);
  auto frame = layer ? layer->presenter().latest(corvane::HostClock::now()) : nullptr;
  if (!frame) return std::nullopt;
  DecodedPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.rgba = frame->rgba;
  return picture;
}

int64_t TabPicture::shownCount(const MirrorClient& client) {
  auto layer = layerOf(client);
  auto frame = layer ? layer->presenter().latest(corvane::HostClock::now()) : nullptr;
  return frame ? frame->serial : 0;
}

bool TabPicture::showsRest(const MirrorClient& client, int64_t shownBefore) {
  auto layer = layerOf(client);
  const auto now = corvane::HostClock::now();
  auto frame = layer ? layer->presenter().latest(now) : nullptr;
  return frame && frame->serial > shownBefore && frame->keyframe && frame->quietBefore >= restQuiet &&
         now - frame->dueAt >= restHeld;
}

std::chrono::milliseconds TabPicture::quietFor(const MirrorClient& client) {
  auto layer = layerOf(client);
  const auto now = corvane::HostClock::now();
  auto frame = layer ? layer->presenter().latest(now) : nullptr;
  if (!frame) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - frame->dueAt);
}

std::string TabPicture::error(const MirrorClient& client) {
  auto layer = layerOf(client);
  return layer ? layer->error().value_or("") : std::string();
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
