#pragma once
// A small grey JPEG picture, written where a test needs a photo on disk.
#include <turbojpeg.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace corvane::e2e {

inline void writeJpeg(const std::filesystem::path& file, int width, int height) {
  std::filesystem::create_directories(file.parent_path());
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0x80);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0) == 0)
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
  tjFree(out);
  tjDestroy(tj);
}

}  // namespace corvane::e2e
