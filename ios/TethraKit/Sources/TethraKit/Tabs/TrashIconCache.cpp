#include "TethraKit/Tabs/TrashIconCache.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace {

namespace fs = std::filesystem;

std::string userCaches() {
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / "Library" / "Caches").string();
  std::error_code ec;
  auto temp = fs::temp_directory_path(ec);
  return (ec ? fs::path("/tmp") : temp).string();
}

// The picture as PNG bytes; empty when it has no pixels or libpng refuses it.
std::vector<uint8_t> pngOf(const DecodedImage& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
    return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  const auto stride = png_int_32(picture.width * 4);
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgba.data(), stride, nullptr)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.rgba.data(), stride, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

const TrashIconCache& TrashIconCache::standard() {
  static const TrashIconCache cache(userCaches());
  return cache;
}

bool TrashIconCache::save(const KitImage& picture) const {
  std::error_code ec;
  // The caches folder is always there on a device; here it may still have to be made.
  fs::create_directories(directory_, ec);
  std::string aside = path() + ".part-XXXXXX";
  const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) return false;  // no file to write into: given up without a word
  const auto bytes = picture ? pngOf(*picture) : std::vector<uint8_t>{};
  const bool written = !bytes.empty() && writeAll(fd, bytes);
  ::close(fd);
  if (!written || ::rename(aside.c_str(), path().c_str()) != 0) {
    ::unlink(aside.c_str());
    ViewerLog::log("lixo · ícone não foi guardado");
    return false;
  }
  return true;
}

}  // namespace tethra
