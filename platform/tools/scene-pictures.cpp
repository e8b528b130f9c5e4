// Draws the reference pictures of a stand-in Mac scene as PNG files and
// writes their checksums, the ones the capture tests compare with:
//   scene-pictures [SCENE.json] OUT_DIR
// Without a scene file it draws the built-in default scene.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include <boost/asio/io_context.hpp>

#include "platform/sim/SimPictures.h"

namespace {

bool writePng(const std::string& path, const platform::PixelBuffer& image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* from = image.row(y);
    for (int x = 0; x < image.width; ++x) {  // BGRA to RGB
      row[size_t(x) * 3] = from[x * 4 + 2];
      row[size_t(x) * 3 + 1] = from[x * 4 + 1];
      row[size_t(x) * 3 + 2] = from[x * 4];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: scene-pictures [SCENE.json] OUT_DIR\n";
    return 2;
  }
  const std::string outDir = argv[argc - 1];
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  auto mac = argc == 3 ? platform::sim::SimMac::make(ctx) : platform::sim::SimMac::withDefaultScene(ctx);
  if (argc == 3)
    if (auto err = mac->loadSceneFile(argv[1])) {
      std::cerr << "scene-pictures: " << *err << "\n";
      return 1;
    }
  driver.runFor(std::chrono::seconds(2));  // launches finish, windows settle
  std::ofstream sums(outDir + "/checksums.txt");
  for (const auto& picture : platform::sim::simReferencePictures(*mac, driver)) {
    const std::string path = outDir + "/" + picture.name + ".png";
    if (!writePng(path, picture.image)) {
      std::cerr << "scene-pictures: cannot write " << path << "\n";
      return 1;
    }
    sums << picture.name << " " << picture.image.width << "x" << picture.image.height << " "
         << platform::sim::simPictureChecksum(picture.image) << "\n";
    std::cout << path << "\n";
  }
  return sums.good() ? 0 : 1;
}
