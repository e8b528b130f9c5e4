#pragma once
// A byte range of a file a device fetches in parts: the file's name and media
// type, its whole size, and the bytes of the range.
#include <cstdint>
#include <string>

#include "CorvaneCore/UninitializedBytes.h"

namespace corvane {

struct ShelfPart {
  std::string name;
  std::string mime;
  int64_t size = 0;  // the whole file
  UninitializedBytes data;  // read from the file straight into it, not zeroed first

  bool operator==(const ShelfPart&) const = default;
};

}  // namespace corvane
