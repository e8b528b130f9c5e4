// A picture file's orientation: no bytes may crash the APP1 reader or make it
// read past them, and what it finds is always one of the eight orientations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "CorvaneCore/Pictures/PictureOrientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (auto found : {corvane::PictureOrientation::jpegOrientation(bytes), corvane::PictureOrientation::tiffOrientation(bytes)})
    if (found && (*found < 1 || *found > 8)) std::abort();
  return 0;
}
